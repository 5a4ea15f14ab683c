/*
 * Provides the airline table editor and a label that keeps a picture fitted to its size. TFitImage
 * keeps the unscaled picture and rescales it on every set and resize, so repeated resizing never
 * degrades it. TAirlineEditor places the shared table-editor parts (grid, navigator, sort choice
 * and glyph buttons) at fixed positions and adds a logo preview and a picture dialog, routing
 * every slot through Guard. Each data change refreshes the preview from the LOGO field, and
 * picking a picture writes its first three name characters into the selected field. Close saves
 * the table and then closes the window.
 */
#include "windows/AirlineEditor.h"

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

#include "core/MainState.h"
#include "platform/FileCase.h"
#include "windows/ErrorBox.h"
#include "windows/PictureFile.h"

// ------------------------------------------------------------ fitted picture

TFitImage::TFitImage(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    // An explicit minimum overrides the pixmap's size hint, so the label can shrink and the
    // picture scales down with it.
    setMinimumSize(1, 1);
}

void TFitImage::SetPicture(const QPixmap& picture)
{
    picture_ = picture;
    Rescale();
}

void TFitImage::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Rescale();
}

void TFitImage::Rescale()
{
    if (picture_.isNull()) {
        clear();
        return;
    }
    // Scaling to contentsRect keeps the picture inside any frame or margins, preserving its aspect
    // ratio.
    setPixmap(picture_.scaled(contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// ------------------------------------------------------------ airline editor

TAirlineEditor::TAirlineEditor(TClientDataSet& Airlines, const MainState& state, QWidget* parent)
    : TTableEditor(Airlines, "IATA", "AIRLINE", parent), state_(state)
{
    setObjectName("AirlineEditor");
    setWindowTitle("Airline Manager");
    setFixedSize(510, 217);
    setSizeGripEnabled(false);

    btnOK = new QPushButton("Close", this);
    btnOK->setObjectName("btnOK");
    btnOK->setProperty("Hint", "Close window");  // set but not shown
    btnOK->setDefault(true);
    btnOK->setGeometry(300, 184, 205, 25);

    bevel = new QFrame(this);
    bevel->setObjectName("bevel");
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(8, 8, 281, 161);

    // BuildShared creates the data source, grid, navigator and sort choice; the members copied
    // from them below are only valid after this call.
    BuildShared(" Sort by: ", {"IATA Code", "Callsign"});
    AirlinesSource = dataSource_;
    AirlinesSource->setObjectName("AirlinesSource");
    AirlinesSource->SetColumns(
        {{"IATA", "CODE", 50}, {"AIRLINE", "CALLSIGN", 94}, {"LOGO", "", 62, true}, {"DES_AIRLINE", "AIRLINE", 0}});

    grid = grid_;
    grid->setGeometry(16, 16, 265, 145);
    grid->setToolTip("ICAO Code-Airline and logo list");
    grid->SetAlwaysShowEditor(true);
    grid->horizontalHeader()->setDefaultSectionSize(120);

    navigator = navigator_;
    navigator->setGeometry(8, 184, 280, 25);

    rgSort = sort_;
    rgSort->setGeometry(408, 8, 97, 57);
    rgSort->setProperty("Hint", "Select sorting");  // set but not shown
    // Index 1 starts the table sorted by callsign.
    rgSort->SetItemIndex(1);

    gbLogo = new QGroupBox(" Logo ", this);
    gbLogo->setObjectName("gbLogo");
    gbLogo->setGeometry(296, 8, 105, 57);
    logoPreview = new TFitImage(gbLogo);
    logoPreview->setObjectName("logoPreview");
    auto* fill = new QVBoxLayout(gbLogo);
    fill->setContentsMargins(3, 2, 3, 3);
    fill->addWidget(logoPreview);

    // Each button is kept both in its named member and in the base-class slot that
    // ConnectGlyphButtons wires, so all five must exist before that call.
    btnIns = ins_ = GlyphButton("btnIns", "Ins", TDBNavigator::nbInsert, "Insert a new code", {299, 80, 76, 25});
    btnMod = mod_ = GlyphButton("btnMod", "Mod", TDBNavigator::nbEdit, "Modify current code", {299, 110, 75, 25});
    btnDel = del_ = GlyphButton("btnDel", "Del", TDBNavigator::nbDelete, "Delete current code", {299, 140, 75, 25});
    btnPost = post_ =
        GlyphButton("btnPost", "Accept", TDBNavigator::nbPost, "Confirm last modification", {429, 80, 75, 25});
    btnAbort = abort_ =
        GlyphButton("btnAbort", "Abort", TDBNavigator::nbCancel, "Abort last modification", {429, 112, 75, 25});

    openPictureDialog = new QFileDialog(this);
    openPictureDialog->setObjectName("openPictureDialog");
    openPictureDialog->setFileMode(QFileDialog::ExistingFile);
    openPictureDialog->setAcceptMode(QFileDialog::AcceptOpen);
    openPictureDialog->setOption(QFileDialog::ReadOnly, true);
    openPictureDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    openPictureDialog->setSizeGripEnabled(true);
    QStringList patterns;
    // The filter lists every format Qt can read here, such as "*.bmp *.png".
    for (const QByteArray& format : QImageReader::supportedImageFormats()) patterns << "*." + QString(format);
    openPictureDialog->setNameFilters({"All (" + patterns.join(' ') + ")"});
    // The picture dialog previews the picture under the cursor beside its list.
    if (auto* layout = qobject_cast<QGridLayout*>(openPictureDialog->layout())) {
        auto* preview = new QLabel(openPictureDialog);
        preview->setObjectName("picturePreview");
        preview->setFixedSize(128, 128);
        preview->setAlignment(Qt::AlignCenter);
        preview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        // The preview goes into a new column to the right of the existing ones, on row 1.
        layout->addWidget(preview, 1, layout->columnCount(), Qt::AlignTop);
        connect(openPictureDialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
            // A folder or an unreadable file yields a null image and clears the preview.
            const QImage picture = ReadPictureFile(path);
            if (!picture.isNull()) {
                preview->setPixmap(QPixmap::fromImage(picture).scaled(preview->contentsRect().size(),
                                                                      Qt::KeepAspectRatio, Qt::SmoothTransformation));
            } else {
                preview->clear();
            }
        });
    }

    ConnectGlyphButtons();
    connect(btnOK, &QPushButton::clicked, this, [this] {
        Guard([&] { btnOKClick(); });
        accept();  // the button carries the modal result: the window closes even after a failed save
    });
    connect(grid, &TDBGrid::editButtonClick, this, [this] { Guard([&] { GridEditButtonClick(); }); });
    connect(AirlinesSource, &TDataSetModel::dataChange, this, [this] { Guard([&] { AirlinesSourceDataChange(); }); });
}

void TAirlineEditor::btnOKClick() { SaveTable(); }

std::string TAirlineEditor::LogoFile(const std::string& logo) const
{
    // The name comes from the table: it may not climb out of the flag folder.
    if (logo.empty() || logo.find_first_of("/\\:") != std::string::npos || logo == "." || logo == "..") return {};
    const std::string name = logo + ".bmp";
    // The lookup ignores case; if no file matches, the exact-case path is returned so the error
    // names the file that was looked for.
    std::string found = FindFileNoCase(NativePath(state_.FlagPath), name);
    return found.empty() ? JoinPath(NativePath(state_.FlagPath), name) : found;
}

void TAirlineEditor::LoadPreview(const std::string& logo)
{
    // Cleared first, so a failed load leaves the preview blank rather than showing the previous
    // logo.
    logoPreview->SetPicture(QPixmap());
    const std::string file = LogoFile(logo);
    const QImage picture = file.empty() ? QImage() : ReadPictureFile(QString::fromLocal8Bit(file.c_str()));
    // For a logo "a/b" LogoFile is empty and the message reads "Cannot open file a/b".
    if (picture.isNull()) throw std::runtime_error("Cannot open file " + (file.empty() ? logo : file));
    logoPreview->SetPicture(QPixmap::fromImage(picture));
}

void TAirlineEditor::GridEditButtonClick()
{
    openPictureDialog->setDirectory(QString::fromLocal8Bit(NativePath(state_.FlagPath).c_str()));
    if (openPictureDialog->exec() != QDialog::Accepted) return;
    const QStringList files = openPictureDialog->selectedFiles();
    if (files.isEmpty()) return;
    // Only the first three characters of the file name are kept, so "KLMlogo.bmp" stores "KLM";
    // shorter names are taken whole.
    const std::string logo = ToText8(QFileInfo(files.front()).fileName().left(3));

    TClientDataSet& table = Table();
    // Only a browsing table is switched to edit; a row already being inserted or edited keeps its
    // state.
    if (table.State() == TDataSetState::Browse) table.Edit();
    std::string field = grid->SelectedFieldName();
    if (field.empty()) field = "LOGO";
    table.FieldByName(field).SetAsString(logo);  // the data change previews it too
    // Unlike the data-change path, this load lets a failure propagate to Guard.
    LoadPreview(logo);
}

void TAirlineEditor::AirlinesSourceDataChange()
{
    std::string logo;
    try {
        // FieldByName throws when the table is closed or has no LOGO field.
        logo = Table().FieldByName("LOGO").AsString();
    } catch (...) {
        logo.clear();  // closed table or no such field
    }
    logoPreview->SetPicture(QPixmap());
    if (logo.empty()) return;
    try {
        LoadPreview(logo);
    } catch (...) {
        // The preview never reports: a missing or unreadable bitmap shows nothing.
    }
}

void TAirlineEditor::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        // Only a show started by the program recentres the window on its screen; spontaneous shows
        // from the window system keep its position.
        if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    }
    TTableEditor::showEvent(event);
}

void TAirlineEditor::keyPressEvent(QKeyEvent* event)
{
    // Plain Escape is swallowed so it does not close the dialog; Escape with modifiers still goes
    // to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    TTableEditor::keyPressEvent(event);
}
