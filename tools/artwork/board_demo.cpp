// The board window and its report with sample rows, for looking at them.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "core/MainState.h"
#include "engine/DataModule.h"
#include "platform/ClientDataSet.h"
#include "windows/BoardWindow.h"
#include "windows/BoardReport.h"

namespace {

std::unique_ptr<TClientDataSet> Board(const char* name, int airlineWidth)
{
    auto ds = std::make_unique<TClientDataSet>(name);
    DefineBoardFields(*ds, airlineWidth);
    ds->CreateDataSet();
    ds->SetIndexFieldNames("Time");
    return ds;
}

void Row(TClientDataSet& ds, const char* airline, const char* flight, const char* airport, const char* time,
         const char* remarks, const char* model, const char* slot)
{
    AppendBoardRow(ds, airline, flight, airport, time, remarks, model, slot);
}

void Logo(const QString& path, QColor band, QColor text, const QString& letters)
{
    QImage img(48, 16, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(0, 0, 14, 16, band);
    p.setPen(text);
    QFont f("DejaVu Sans", 7, QFont::Bold);
    p.setFont(f);
    p.drawText(QRect(15, 0, 33, 16), Qt::AlignCenter, letters);
    p.end();
    img.save(path, "BMP");
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir flags;
    // The grids' stored layout stays out of the user's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, flags.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, flags.path());
    Logo(flags.filePath("BAW.BMP"), QColor(0x1C, 0x3F, 0x94), QColor(0x1C, 0x3F, 0x94), "BA");
    Logo(flags.filePath("DLH.BMP"), QColor(0xF9, 0xB2, 0x00), QColor(0x05, 0x16, 0x4D), "LH");
    Logo(flags.filePath("AFR.BMP"), QColor(0xD0, 0x10, 0x20), QColor(0x00, 0x2B, 0x7F), "AF");

    MainState state;
    state.AirportName = "Hamburg Fuhlsbuttel";
    state.FlagPath = flags.path().toStdString();
    state.UtcOffsetHours = 1;
    state.BoardBackColor = 0x000080;
    state.BoardFrontColor = 0xFFFF00;
    state.BoardFontName = "MS Sans Serif";
    state.BoardFontSize = 8;
    state.BoardFontStyle = fsBold;

    auto airlines = std::make_unique<TClientDataSet>("cdsIcao");
    for (const char* f : {"IATA", "AIRLINE", "LOGO", "DES_AIRLINE"}) airlines->AddFieldDef(f, TFieldType::String, 40);
    airlines->CreateDataSet();
    const char* table[][3] = {{"BA", "Speedbird", "BAW"}, {"LH", "Lufthansa", "DLH"}, {"AF", "Air France", "AFR"}};
    for (auto& r : table) {
        airlines->Append();
        airlines->FieldByName("IATA").SetAsString(r[0]);
        airlines->FieldByName("AIRLINE").SetAsString(r[1]);
        airlines->FieldByName("LOGO").SetAsString(r[2]);
        airlines->Post();
    }

    auto dep = Board("cdsDataDep", 20);
    auto arr = Board("cdsDataArr", 30);
    Row(*dep, "Speedbird", "BA 0117", "New York Kennedy", "09:15", "Boarding", "B777-200", "GATE 12");
    Row(*dep, "Lufthansa", "LH 4721", "Frankfurt Main", "09:40", "On time", "A320-200", "GATE 3");
    Row(*dep, "Air France", "AF 1081", "Paris Charles de Gaulle", "08:55", "LAST CALL", "A321", "GATE 7");
    Row(*dep, "Springbok", "SA 0235", "Johannesburg", "10:05", "On time", "A340-600", "GATE 22");
    Row(*dep, "Speedbird", "BA 0568", "Rome Fiumicino", "08:30", "Delayed", "A319", "GATE 15");
    Row(*dep, "Shamrock", "EI 0155", "Dublin", "23:45", "Closed", "A320", "GATE 2");
    Row(*dep, "Lufthansa", "LH 0901", "Munich", "24:10", "Late board", "A321", "GATE 4");
    Row(*arr, "Speedbird", "BA 0286", "San Francisco", "07:50", "Landed", "B747-400", "GATE 31");
    Row(*arr, "Air France", "AF 1680", "Paris Charles de Gaulle", "09:20", "Landing", "A318", "GATE 8");
    Row(*arr, "Lufthansa", "LH 0914", "Frankfurt Main", "09:35", "10:05", "A321", "GATE 5");
    Row(*arr, "Iberia", "IB 3166", "Madrid Barajas", "10:10", "On Time", "A320", "GATE 9");
    Row(*arr, "Speedbird", "BA 0943", "Dusseldorf", "08:45", "Delayed", "A319", "GATE 14");

    TBoardReport report(state, airlines.get());
    TBoardWindow board(state, dep.get(), arr.get(), airlines.get(), &report);
    {
        // The airport picture: a runway seen from above, with the airport's code.
        QImage pic(129, 28, QImage::Format_RGB32);
        pic.fill(QColor(0x3C, 0x6E, 0x3A));
        QPainter p(&pic);
        p.fillRect(0, 9, 129, 10, QColor(0x40, 0x40, 0x44));
        p.setPen(QPen(Qt::white, 1, Qt::DashLine));
        p.drawLine(4, 14, 124, 14);
        p.setPen(QColor(0xFF, 0xC2, 0x1A));
        p.setFont(QFont("DejaVu Sans", 7, QFont::Bold));
        p.drawText(QRect(0, 0, 129, 9), Qt::AlignCenter, "EDDH");
        p.end();
        pic.save(flags.filePath("EDDH.BMP"), "BMP");
    }
    board.LoadAirportPicture(state.FlagPath, "EDDH");
    board.ClockLabel->setText("Mon 14 Dec 2026 10:12 +1 UTC");
    board.StatusLabel->setText("");

    if (argc < 2) return app.exec();
    if (QString::fromLocal8Bit(argv[1]) == "--preview") {
        QTimer::singleShot(300, &board, [&board] { board.PrintButton->click(); });
        return app.exec();
    }

    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    board.grab().save(out.filePath("board_departures.png"));

    // A clicked row puts its aircraft on the status line; the selection shows in the grid's own cells.
    TBoardGrid* grid = board.DeparturesGrid;
    grid->selectRow(2);
    board.DeparturesGridCanSelect(2, 0);
    board.grab().save(out.filePath("board_selected.png"));
    grid->clearSelection();
    // Long texts for the status line and the clock.
    board.StatusLabel->setText("Aircraft:Boeing 737-800 WL");
    board.ClockLabel->setText("Wed 28 Sep 2010 23:45 +10 UTC");
    board.grab().save(out.filePath("board_waiting.png"));
    board.StatusLabel->setText("");
    board.ClockLabel->setText("Mon 14 Dec 2026 10:12 +1 UTC");

    board.ShowBoard(false);
    board.grab().save(out.filePath("board_arrivals.png"));

    const struct {
        TClientDataSet* rows;
        const char* title;
        const char* caption;
        const char* file;
    } reports[] = {
        {dep.get(), "Tarvelo Report for Hamburg Fuhlsbuttel - Departures", "TO", "report_departures.pdf"},
        {arr.get(), "Tarvelo Report for Hamburg Fuhlsbuttel - Arrivals", "FROM", "report_arrivals.pdf"},
    };
    for (const auto& r : reports) {
        report.BindDataSet(r.rows);
        report.TitleText.Text = r.title;
        report.ToFromLabel.Caption = r.caption;
        report.PageNumberText.Text = "All Airliners Page N.";
        try {
            report.PrintToPdf(out.filePath(r.file));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "report: %s\n", e.what());
            return 1;
        }
    }
    return 0;
}
