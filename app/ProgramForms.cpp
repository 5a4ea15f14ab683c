/*
 * Builds the About box, both table editors and the report form, all parented to the given widget,
 * and resets them explicitly in reverse order of creation. The editors and the report receive the
 * data module's tables.
 */
#include "app/ProgramForms.h"

#include "engine/DataModule.h"
#include "windows/AboutBox.h"
#include "windows/AirlineEditor.h"
#include "windows/AirportEditor.h"
#include "windows/BoardReport.h"

TProgramForms::TProgramForms(MainState& state, TDataModule* dm, QWidget* parent)
{
    about_ = std::make_unique<TAboutBox>(parent);
    if (dm) {
        airportEditor_ = std::make_unique<TAirportEditor>(dm->Airports, parent);
        airlineEditor_ = std::make_unique<TAirlineEditor>(dm->Airlines, state, parent);
        report_ = std::make_unique<TBoardReport>(state, &dm->Airlines, parent);
    }
}

TProgramForms::~TProgramForms()
{
    report_.reset();
    airlineEditor_.reset();
    airportEditor_.reset();
    about_.reset();
}
