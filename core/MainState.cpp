/*
 * Routes log text: WriteLogEntry writes to the file only when Debug is set, and MainLogLine first
 * keeps the text in LogLine.
 */
#include "core/MainState.h"

void WriteLogEntry(MainState& state, const std::string& text)
{
    if (state.Debug) state.LogFile.Write(text);
}

void MainLogLine(MainState& state, const std::string& text)
{
    state.LogLine = text;
    WriteLogEntry(state, state.LogLine);
}

void MainLogLine(MainState& state, const char* text)
{
    state.LogLine.assign(text);
    WriteLogEntry(state, state.LogLine);
}
