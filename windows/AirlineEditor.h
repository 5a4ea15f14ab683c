#pragma once
// The airline table editor: the airport editor's controls over the airline
// table, plus picking an airline's logo bitmap and previewing the current one.

#include <QLabel>
#include <QPixmap>

#include "windows/AirportEditor.h"

struct MainState;
class QFileDialog;
class QFrame;

// A picture shown centred and scaled proportionally to fit.
class TFitImage : public QLabel {
    Q_OBJECT
public:
    explicit TFitImage(QWidget* parent = nullptr);
    void SetPicture(const QPixmap& picture);  // a null pixmap clears it
    const QPixmap& Picture() const { return picture_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Rescale();
    QPixmap picture_;
};

class TAirlineEditor : public TTableEditor {
    Q_OBJECT
public:
    // state: FlagPath, the folder of the logo bitmaps, is read at each use.
    TAirlineEditor(TClientDataSet& Airlines, const MainState& state, QWidget* parent = nullptr);

    void btnOKClick();
    void GridEditButtonClick();
    void AirlinesSourceDataChange();

    // The logo bitmap of a "LOGO" value: FlagPath, the name and ".bmp", found
    // without regard to case. Empty for a name that would lead out of the folder.
    std::string LogoFile(const std::string& logo) const;

    QPushButton* btnOK;
    QFrame* bevel;
    TDataSetModel* AirlinesSource;
    TDBGrid* grid;
    TDBNavigator* navigator;
    TRadioGroup* rgSort;
    QPushButton* btnIns;
    QPushButton* btnMod;
    QPushButton* btnDel;
    QPushButton* btnPost;
    QPushButton* btnAbort;
    QGroupBox* gbLogo;
    TFitImage* logoPreview;
    QFileDialog* openPictureDialog;

protected:
    void showEvent(QShowEvent* event) override;     // centred on the screen
    void keyPressEvent(QKeyEvent* event) override;  // no cancel button: Esc does nothing

private:
    void LoadPreview(const std::string& logo);  // throws when the bitmap cannot be read
    const MainState& state_;
};
