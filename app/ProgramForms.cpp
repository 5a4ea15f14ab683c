#include "app/ProgramForms.h"

#include "app/MainWindow.h"
#include "engine/DataModule.h"
#include "windows/AboutBox.h"
#include "windows/AirlineEditor.h"
#include "windows/AirportEditor.h"
#include "windows/BoardReport.h"

TProgramForms::TProgramForms(MainState& state, TMainWindow& mainWindow)
{
    about_ = std::make_unique<TAboutBox>(&mainWindow);
    AboutBox = about_.get();
    if (DataModule) {
        airportEditor_ = std::make_unique<TAirportEditor>(DataModule->Airports, &mainWindow);
        airlineEditor_ = std::make_unique<TAirlineEditor>(DataModule->Airlines, state, &mainWindow);
        report_ = std::make_unique<TBoardReport>(state, &DataModule->Airlines, &mainWindow);
    }
    AirportEditor = airportEditor_.get();
    AirlineEditor = airlineEditor_.get();
    BoardReport = report_.get();
}

TProgramForms::~TProgramForms()
{
    BoardReport = nullptr;
    AirlineEditor = nullptr;
    AirportEditor = nullptr;
    AboutBox = nullptr;
    report_.reset();
    airlineEditor_.reset();
    airportEditor_.reset();
    about_.reset();
}
