#pragma once
// The airline table editor: the airport editor's controls over the airline
// table, plus picking an airline's logo bitmap and previewing the current one.

#include <QLabel>
#include <QPixmap>

#include "windows/AptManager.h"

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

class TIManager : public TTableEditor {
    Q_OBJECT
public:
    // state: FlagPath, the folder of the logo bitmaps, is read at each use.
    TIManager(TClientDataSet& cdsIcao, const MainState& state, QWidget* parent = nullptr);

    void OKBtnClick();
    void DBGrid1EditButtonClick();
    void dsIcaoDataChange();

    // The logo bitmap of a "LOGO" value: FlagPath, the name and ".bmp", found
    // without regard to case. Empty for a name that would lead out of the folder.
    std::string LogoFile(const std::string& logo) const;

    QPushButton* OKBtn;
    QFrame* Bevel1;
    TDataSetModel* dsIcao;
    TDBGrid* DBGrid1;
    TDBNavigator* DBNavigator1;
    TRadioGroup* RadioGroup1;
    QPushButton* btnIns;
    QPushButton* btnMod;
    QPushButton* btnDel;
    QPushButton* btnPost;
    QPushButton* btnAbort;
    QGroupBox* GroupBox1;
    TFitImage* FMImage;
    QFileDialog* OpenPictureDialog1;

protected:
    void showEvent(QShowEvent* event) override;     // centred on the screen
    void keyPressEvent(QKeyEvent* event) override;  // no cancel button: Esc does nothing

private:
    void LoadPreview(const std::string& logo);  // throws when the bitmap cannot be read
    const MainState& state_;
};

extern TIManager* IManager;
