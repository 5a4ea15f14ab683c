#pragma once
// The forms the program makes once the main window has started: the About box, the two
// table editors and the report form, published in their global pointers for the run.

#include <memory>

class TMainWindow;
class TAboutBox;
class TAirportEditor;
class TAirlineEditor;
class TBoardReport;
struct MainState;

class TProgramForms {
public:
    // The editors and the report need the data module's tables: without the module
    // (a start-up that ended early) only the About box is made.
    TProgramForms(MainState& state, TMainWindow& mainWindow);
    // The report and the editors go first; the pointers are cleared.
    ~TProgramForms();
    TProgramForms(const TProgramForms&) = delete;
    TProgramForms& operator=(const TProgramForms&) = delete;

private:
    std::unique_ptr<TAboutBox> about_;
    std::unique_ptr<TAirportEditor> airportEditor_;
    std::unique_ptr<TAirlineEditor> airlineEditor_;
    std::unique_ptr<TBoardReport> report_;
};
