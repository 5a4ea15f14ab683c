// An independent client (node-simconnect) asks the stand-in what the program asks:
// node conformance.js HOST PORT
// Prints one line "RESULT <json>" with every answer, then exits 0; exits 1 on a
// connection error or when the answers do not all come within 5 seconds.
'use strict';

const {
    open, Protocol, SimConnectDataType: T, SimConnectPeriod, SimObjectType, SimConnectConstants,
} = require('node-simconnect');

const [host, portText] = process.argv.slice(2);
const port = Number(portText);

// The program's three definitions, in its order and types.
const AI = [
    ['TITLE', T.STRING256], ['ATC AIRLINE', T.STRING32], ['ATC TYPE', T.STRING32], ['ATC MODEL', T.STRING8],
    ['ATC ID', T.STRING8], ['ATC FLIGHT NUMBER', T.STRING8], ['AI TRAFFIC STATE', T.STRING32],
    ['AI TRAFFIC FROMAIRPORT', T.STRING8], ['AI TRAFFIC TOAIRPORT', T.STRING8],
    ['AI TRAFFIC ASSIGNED PARKING', T.STRING32], ['AI TRAFFIC ETD', T.INT32], ['AI TRAFFIC ETA', T.INT32],
    ['AI TRAFFIC ISIFR', T.INT32], ['EXIT TYPE', T.INT32],
];
const TIME = ['TIME ZONE OFFSET', 'ZULU TIME', 'LOCAL TIME', 'LOCAL DAY OF WEEK', 'LOCAL DAY OF MONTH',
    'LOCAL MONTH OF YEAR', 'LOCAL YEAR'].map((n) => [n, T.INT32]);
const USER = ['GPS IS ACTIVE FLIGHT PLAN', 'GPS ETA', 'GPS FLIGHT PLAN WP INDEX', 'GPS FLIGHT PLAN WP COUNT',
    'GROUND VELOCITY', 'GENERAL ENG RPM:1', 'VERTICAL SPEED', 'PLANE ALT ABOVE GROUND'].map((n) => [n, T.INT32]);

function readBlock(data, def) {
    const out = {};
    for (const [name, type] of def) {
        switch (type) {
        case T.INT32: out[name] = data.readInt32(); break;
        case T.STRING8: out[name] = data.readString8(); break;
        case T.STRING32: out[name] = data.readString32(); break;
        case T.STRING256: out[name] = data.readString256(); break;
        default: throw new Error('type ' + type);
        }
    }
    return out;
}

function fail(why) {
    process.stderr.write('conformance client: ' + why + '\n');
    process.exit(1);
}

async function main() {
    const { recvOpen, handle } = await open('Conformance', Protocol.FSX_SP2, { host, port });
    const result = {
        open: {
            appName: recvOpen.applicationName,
            version: [recvOpen.simConnectVersionMajor, recvOpen.simConnectVersionMinor,
                recvOpen.simConnectBuildMajor, recvOpen.simConnectBuildMinor],
        },
        aircraft: [], exceptions: [], states: {},
    };
    const defs = { 33: AI, 34: TIME, 35: USER };
    for (const [id, def] of Object.entries(defs)) {
        for (const [name, type] of def) handle.addToDataDefinition(Number(id), name, null, type);
    }
    result.badDatumSendId = handle.addToDataDefinition(36, 'NO SUCH VARIABLE', null, T.INT32);

    let outOf = -1;
    const done = () => outOf >= 0 && result.aircraft.length === outOf && result.time && result.user &&
        'Sim' in result.states && 'FlightPlan' in result.states && result.exceptions.length >= 1;
    const finish = () => {
        if (!done()) return;
        process.stdout.write('RESULT ' + JSON.stringify(result) + '\n');
        handle.close();
        process.exit(0);
    };

    handle.on('exception', (e) => {
        result.exceptions.push({ exception: e.exception, sendId: e.sendId, index: e.index });
        finish();
    });
    handle.on('simObjectDataByType', (d) => {
        if (d.requestID !== 16) return;
        outOf = d.outOf;
        result.aircraft.push({
            objectId: d.objectID, entry: d.entryNumber, outOf: d.outOf, defineCount: d.defineCount,
            data: readBlock(d.data, AI),
        });
        finish();
    });
    handle.on('simObjectData', (d) => {
        if (d.requestID === 17) result.time = readBlock(d.data, TIME);
        if (d.requestID === 21) result.user = readBlock(d.data, USER);
        finish();
    });
    handle.on('systemState', (s) => {
        if (s.requestID === 18) result.states.Sim = s.dataInteger;
        if (s.requestID === 19) result.states.FlightPlan = s.dataString;
        finish();
    });
    handle.on('error', (e) => fail('error ' + e));
    handle.on('close', () => fail('closed by the simulator'));

    handle.requestDataOnSimObjectType(16, 33, 20000, SimObjectType.AIRCRAFT);
    handle.requestDataOnSimObject(17, 34, SimConnectConstants.OBJECT_ID_USER, SimConnectPeriod.ONCE);
    handle.requestSystemState(18, 'Sim');
    handle.requestSystemState(19, 'FlightPlan');
    handle.requestDataOnSimObject(21, 35, SimConnectConstants.OBJECT_ID_USER, SimConnectPeriod.ONCE);

    setTimeout(() => fail('answers incomplete after 5 s: ' + JSON.stringify(result)), 5000);
}

main().catch((e) => fail(String(e && e.message ? e.message : e)));
