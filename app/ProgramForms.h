#pragma once
// The forms the main window owns once start-up has made its data module: the About box,
// the two table editors and the report form.

#include <memory>

class QWidget;
class TAboutBox;
class TAirportEditor;
class TAirlineEditor;
class TBoardReport;
class TDataModule;
struct MainState;

class TProgramForms {
public:
    // The editors and the report need the data module's tables: without the module
    // (a start-up that ended early) only the About box is made.
    TProgramForms(MainState& state, TDataModule* dm, QWidget* parent);
    // The report and the editors go first.
    ~TProgramForms();
    TProgramForms(const TProgramForms&) = delete;
    TProgramForms& operator=(const TProgramForms&) = delete;

    TAboutBox* AboutBox() const { return about_.get(); }
    // Null without the data module.
    TAirportEditor* AirportEditor() const { return airportEditor_.get(); }
    TAirlineEditor* AirlineEditor() const { return airlineEditor_.get(); }
    TBoardReport* BoardReport() const { return report_.get(); }

private:
    std::unique_ptr<TAboutBox> about_;
    std::unique_ptr<TAirportEditor> airportEditor_;
    std::unique_ptr<TAirlineEditor> airlineEditor_;
    std::unique_ptr<TBoardReport> report_;
};
