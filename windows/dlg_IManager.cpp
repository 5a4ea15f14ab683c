/*
 * An airline table editor over the ICAO table, plus a label that shows a picture scaled to fit.
 * TIManager places the shared grid, navigator, sort choice and glyph buttons from TTableEditor at
 * fixed positions, and adds a logo preview and a picture file dialog. Each data change loads the
 * bitmap named by the current row's LOGO field from the flag folder into the preview. The grid's
 * edit button lets the user choose a picture, and the first three letters of its file name become
 * the logo.
 */
#include "windows/dlg_IManager.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/MainState.h"
#include "platform/FileCase.h"
#include "windows/ErrorBox.h"

TIManager* IManager = nullptr;

// ------------------------------------------------------------ fitted picture

TFitImage::TFitImage(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    // Without this, the label's pixmap would stop the layout from shrinking it.
    setMinimumSize(1, 1);
}

void TFitImage::SetPicture(const QPixmap& picture) {
    picture_ = picture;
    Rescale();
}

void TFitImage::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Rescale();
}

void TFitImage::Rescale() {
    if (picture_.isNull()) {
        clear();
        return;
    }
    // Each rescale starts from the kept original, so repeated resizes do not blur the picture.
    setPixmap(picture_.scaled(contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// ------------------------------------------------------------ airline editor

TIManager::TIManager(TClientDataSet& cdsIcao, const MainState& state, QWidget* parent)
    : TTableEditor(cdsIcao, "IATA", "AIRLINE", parent), state_(state) {
    setObjectName("IManager");
    setWindowTitle("Airline Manager");
    setFixedSize(510, 217);
    setSizeGripEnabled(false);

    OKBtn = new QPushButton("Close", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setProperty("Hint", "Close window");  // set but not shown
    OKBtn->setDefault(true);
    OKBtn->setGeometry(300, 184, 205, 25);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 281, 161);

    BuildShared(" Sort by: ", {"IATA Code", "Callsign"});
    dsIcao = dataSource_;
    dsIcao->setObjectName("dsIcao");
    dsIcao->SetColumns({{"IATA", "CODE", 50},
                        {"AIRLINE", "CALLSIGN", 94},
                        {"LOGO", "", 62, true},
                        {"DES_AIRLINE", "AIRLINE", 0}});

    DBGrid1 = grid_;
    DBGrid1->setGeometry(16, 16, 265, 145);
    DBGrid1->setToolTip("ICAO Code-Airline and logo list");
    DBGrid1->SetAlwaysShowEditor(true);
    DBGrid1->horizontalHeader()->setDefaultSectionSize(120);

    DBNavigator1 = navigator_;
    DBNavigator1->setGeometry(8, 184, 280, 25);

    RadioGroup1 = sort_;
    RadioGroup1->setGeometry(408, 8, 97, 57);
    RadioGroup1->setProperty("Hint", "Select sorting");  // set but not shown
    RadioGroup1->SetItemIndex(1);

    GroupBox1 = new QGroupBox(" Logo ", this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(296, 8, 105, 57);
    FMImage = new TFitImage(GroupBox1);
    FMImage->setObjectName("FMImage");
    auto* fill = new QVBoxLayout(GroupBox1);
    fill->setContentsMargins(3, 2, 3, 3);
    fill->addWidget(FMImage);

    btnIns = ins_ = GlyphButton("btnIns", "Ins", TDBNavigator::nbInsert, "Insert a new code", {299, 80, 76, 25});
    btnMod = mod_ = GlyphButton("btnMod", "Mod", TDBNavigator::nbEdit, "Modify current code", {299, 110, 75, 25});
    btnDel = del_ = GlyphButton("btnDel", "Del", TDBNavigator::nbDelete, "Delete current code", {299, 140, 75, 25});
    btnPost = post_ =
        GlyphButton("btnPost", "Accept", TDBNavigator::nbPost, "Confirm last modification", {429, 80, 75, 25});
    btnAbort = abort_ =
        GlyphButton("btnAbort", "Abort", TDBNavigator::nbCancel, "Abort last modification", {429, 112, 75, 25});

    OpenPictureDialog1 = new QFileDialog(this);
    OpenPictureDialog1->setObjectName("OpenPictureDialog1");
    OpenPictureDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenPictureDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenPictureDialog1->setOption(QFileDialog::ReadOnly, true);
    OpenPictureDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
    OpenPictureDialog1->setSizeGripEnabled(true);
    QStringList patterns;
    // Each readable format becomes a pattern; for example, png and bmp give "All (*.png *.bmp)".
    for (const QByteArray& format : QImageReader::supportedImageFormats()) patterns << "*." + QString(format);
    OpenPictureDialog1->setNameFilters({"All (" + patterns.join(' ') + ")"});
    // The picture dialog previews the picture under the cursor beside its list.
    if (auto* layout = qobject_cast<QGridLayout*>(OpenPictureDialog1->layout())) {
        auto* preview = new QLabel(OpenPictureDialog1);
        preview->setObjectName("picturePreview");
        preview->setFixedSize(128, 128);
        preview->setAlignment(Qt::AlignCenter);
        preview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        layout->addWidget(preview, 1, layout->columnCount(), Qt::AlignTop);
        connect(OpenPictureDialog1, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
            QPixmap picture;
            // Only existing files that load are previewed; a folder or an unreadable file clears
            // the preview.
            if (QFileInfo(path).isFile() && picture.load(path)) {
                preview->setPixmap(picture.scaled(preview->contentsRect().size(), Qt::KeepAspectRatio,
                                                  Qt::SmoothTransformation));
            } else {
                preview->clear();
            }
        });
    }

    ConnectGlyphButtons();
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        Guard([&] { OKBtnClick(); });
        accept();  // the button carries the modal result: the window closes even after a failed save
    });
    connect(DBGrid1, &TDBGrid::editButtonClick, this, [this] { Guard([&] { DBGrid1EditButtonClick(); }); });
    connect(dsIcao, &TDataSetModel::dataChange, this, [this] { Guard([&] { dsIcaoDataChange(); }); });
}

void TIManager::OKBtnClick() { SaveTable(); }

// Returns empty for names that hold a path separator or a drive colon, and for "." and "..".
// Otherwise it adds ".bmp", so "KLM" becomes "KLM.bmp", and returns the match from FindFileNoCase
// in the flag folder, or the joined path when there is none.
std::string TIManager::LogoFile(const std::string& logo) const {
    // The name comes from the table: it may not climb out of the flag folder.
    if (logo.empty() || logo.find_first_of("/\\:") != std::string::npos || logo == "." || logo == "..")
        return {};
    const std::string name = logo + ".bmp";
    std::string found = FindFileNoCase(NativePath(state_.FlagPath), name);
    return found.empty() ? JoinPath(NativePath(state_.FlagPath), name) : found;
}

void TIManager::LoadPreview(const std::string& logo) {
    // The preview is cleared first, so a failed load leaves no old picture behind.
    FMImage->SetPicture(QPixmap());
    const std::string file = LogoFile(logo);
    QPixmap picture;
    if (file.empty() || !picture.load(QString::fromLocal8Bit(file.c_str())))
        throw std::runtime_error("Cannot open file " + (file.empty() ? logo : file));
    FMImage->SetPicture(picture);
}

void TIManager::DBGrid1EditButtonClick() {
    OpenPictureDialog1->setDirectory(QString::fromLocal8Bit(NativePath(state_.FlagPath).c_str()));
    if (OpenPictureDialog1->exec() != QDialog::Accepted) return;
    const QStringList files = OpenPictureDialog1->selectedFiles();
    if (files.isEmpty()) return;
    // For example, "KLMblue.bmp" gives the logo "KLM", which is then previewed from "KLM.bmp".
    const std::string logo = ToText8(QFileInfo(files.front()).fileName().left(3));

    TClientDataSet& table = Table();
    // Edit is started only from Browse, so a row being inserted stays in insert mode.
    if (table.State() == TDataSetState::Browse) table.Edit();
    std::string field = DBGrid1->SelectedFieldName();
    if (field.empty()) field = "LOGO";
    table.FieldByName(field).SetAsString(logo);  // the data change previews it too
    // A failed load propagates to the Guard around this handler.
    LoadPreview(logo);
}

void TIManager::dsIcaoDataChange() {
    std::string logo;
    try {
        logo = Table().FieldByName("LOGO").AsString();
    } catch (...) {
        logo.clear();  // closed table or no such field
    }
    FMImage->SetPicture(QPixmap());
    if (logo.empty()) return;
    try {
        LoadPreview(logo);
    } catch (...) {
        // The preview never reports: a missing or unreadable bitmap shows nothing.
    }
}

void TIManager::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        // The dialog is centred only when the program shows it, not when the window system shows
        // it again.
        if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    }
    TTableEditor::showEvent(event);
}

void TIManager::keyPressEvent(QKeyEvent* event) {
    // Escape without modifiers is swallowed, so the base dialog handler never sees it and does not
    // close the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    TTableEditor::keyPressEvent(event);
}
