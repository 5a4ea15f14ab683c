/*
 * Builds the board window: a frameless, stay-on-top widget shaped by its skin picture, carrying a
 * departures grid and an arrivals grid over two datasets, a clock and a status label, an airport
 * picture and a print button. Each grid is a QTableView over a read-only dataset model, seen
 * through a sorting proxy that keeps only the fields its columns name; a delegate asks
 * PlanBoardCell how each cell looks and either lets the style draw it or paints it with
 * PaintBoardCell. A grid's column order, visibility, widths and sort live in its Columns: they are
 * read from the settings store when it is built, copied from the header before each model reset
 * and put back after it, and written back when the grid is destroyed. Only one grid is visible at
 * a time, and state.DeparturesShown records which; the print button binds the report to that
 * grid's dataset and opens its preview.
 */
#include "windows/BoardWindow.h"

#include <QApplication>
#include <QBitmap>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QResizeEvent>
#include <QSettings>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

#include "core/MainState.h"
#include "platform/ClientDataSet.h"
#include "windows/DataSetModel.h"
#include "windows/ErrorBox.h"
#include "windows/BoardReport.h"
#include "windows/PictureFile.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in a function here at file
// scope. The window constructor calls it before it loads ":/board/..." pictures, which resolve
// only once the resource is registered.
static void InitBoardResources() { Q_INIT_RESOURCE(board); }

namespace {

// The grids' stored layout: users' saved column layouts are found under these
// names, so they stay as they are whatever the code is called.
constexpr char kLayoutStoreName[] = "TARV2FSX_Mon2";
// Each column's name is its grid's name plus a suffix, and that name is the column's group in the
// store.
constexpr char kDeparturesGridName[] = "dxDBGridDep";
constexpr char kArrivalsGridName[] = "dxDBGridArr";
// RowHeight sits at the store's root; the other four keys sit in each column's group.
constexpr char kRowHeightKey[] = "RowHeight";
constexpr char kIndexKey[] = "Index";
constexpr char kVisibleKey[] = "Visible";
constexpr char kWidthKey[] = "Width";
constexpr char kSortedKey[] = "Sorted";

// Reads a 0xRRGGBB value, e.g. 0x0066CC gives red 0, green 102, blue 204; the colour is always
// opaque.
QColor FromColorValue(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Plain on purpose: a style left unset would be taken from the parent, and the grids'
// font carries the board font's style, which must not reach their column headers.
QFont PlainMsSansSerif()
{
    QFont f(QStringLiteral("MS Sans Serif"));
    // The style hint lets Qt pick some sans-serif face where this family is not installed.
    f.setStyleHint(QFont::SansSerif);
    f.setWeight(QFont::Normal);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    return f;
}

// Used for the column headers and the status and clock labels, which scale with the screen's
// resolution.
QFont MsSansSerif(double points)
{
    QFont f = PlainMsSansSerif();
    f.setPointSizeF(points);
    return f;
}

// A pixel size does not follow the screen's resolution, so the board's cells and labels keep the
// size of their fixed geometry.
QFont MsSansSerifPixels(int pixels)
{
    QFont f = PlainMsSansSerif();
    f.setPixelSize(pixels);
    return f;
}

// Width is a weight, not a pixel count: ApplyColumnWidths shares the grid's viewport out in
// proportion to the widths. Departures sort on FLIGHT and arrivals on TIME, both descending, until
// a stored layout says otherwise.
std::vector<TBoardColumn> BoardColumns(const QString& grid, bool departures)
{
    const auto col = [&](const char* suffix, const char* caption, const char* field, int width) {
        TBoardColumn c;
        c.Name = grid + QLatin1String(suffix);
        c.Caption = QString::fromLatin1(caption);
        c.FieldName = QString::fromLatin1(field);
        c.Width = width;
        // The window draws its cells' texts at the top; the grid's own ones stand on the same line.
        c.Alignment = Qt::AlignLeft | Qt::AlignTop;
        return c;
    };
    // The names' suffixes are part of the stored layout's keys: kept for the layouts saved.
    std::vector<TBoardColumn> cols = {
        col("_Airline", "AIRLINE", "Airline", 50),
        col("_Flight", "FLIGHT", "Flight", 59),
        col("_FromTo", departures ? "TO" : "FROM", "Airport", 52),
        col("_Time", "TIME", "Time", 41),
        // GATE and REMARKS share their room so that every remark the boards write can be read.
        col("_Gate", "GATE", "Slot", 62),
        col("_Remarks", "REMARKS", "Remarks", 59),
    };
    // Index is the column's starting visual position; a stored layout or the header can replace it
    // later.
    for (size_t i = 0; i < cols.size(); ++i) cols[i].Index = static_cast<int>(i);
    // cols[1] is FLIGHT and cols[3] is TIME.
    TBoardColumn& sorted = departures ? cols[1] : cols[3];
    sorted.Sorted = true;
    sorted.SortOrder = Qt::DescendingOrder;
    // cols[5] is REMARKS.
    if (!departures) cols[5].Alignment = Qt::AlignHCenter | Qt::AlignTop;
    return cols;
}

// The grid's copy of the rows: only the columns it shows, with their captions,
// sorted without regard to case.
class TBoardRows : public QSortFilterProxyModel {
public:
    explicit TBoardRows(TBoardGrid* grid) : QSortFilterProxyModel(grid), grid_(grid)
    {
        // Case-insensitive, so "klm" and "KLM" sort together; the dynamic filter re-sorts and
        // re-filters as the dataset's rows change.
        setSortCaseSensitivity(Qt::CaseInsensitive);
        setDynamicSortFilter(true);
    }
    // Must stay sorted and free of duplicates: filterAcceptsColumn and ViewColumn binary-search
    // it. Because the proxy keeps accepted source columns in source order, proxy column k is the
    // field shownFields[k].
    std::vector<int> shownFields;  // source columns shown, ascending

    // The caption comes from the grid's column for that proxy column; any other role or
    // orientation falls through to the source model.
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal) {
            if (const TBoardColumn* c = grid_->ColumnAt(section)) {
                if (role == Qt::DisplayRole) return c->Caption;
            }
        }
        return QSortFilterProxyModel::headerData(section, o, role);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::TextAlignmentRole) {
            // Each cell takes its column's alignment, so the arrivals REMARKS column is centred
            // while every other column is left-aligned.
            if (const TBoardColumn* c = grid_->ColumnAt(index.column())) return static_cast<int>(c->Alignment.toInt());
        }
        return QSortFilterProxyModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Clearing the editable flag keeps the cells read-only even if the view's edit triggers
        // are changed.
        return QSortFilterProxyModel::flags(index) & ~Qt::ItemIsEditable;
    }

protected:
    // Runs for each source column whenever the source model is set or reset; a field not in
    // shownFields never reaches the view at all, so it cannot be unhidden from the header.
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex&) const override
    {
        return std::binary_search(shownFields.begin(), shownFields.end(), sourceColumn);
    }

private:
    TBoardGrid* grid_;
};

class TBoardCellDelegate : public QStyledItemDelegate {
public:
    explicit TBoardCellDelegate(TBoardGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // Gathers what the plan needs: board kind, row count, caption, cell text, grid and board
    // colours, flag path and UTC offset. PlanBoardCell then decides whether the style draws the
    // cell or PaintBoardCell paints it into the cell rectangle with the grid's font and text
    // colour.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const TBoardColumn* column = grid_->ColumnAt(index.column());
        TBoardCellInput in;
        in.board = grid_->Kind();
        TClientDataSet* rows = grid_->DataSet();
        // With no dataset or an inactive one the row count is 0, so the plan never asks an
        // inactive dataset for its records.
        in.boardRows = rows != nullptr && rows->Active() ? rows->RecordCount() : 0;
        in.caption = column ? column->Caption : QString();
        in.text = ToText8(index.data(Qt::DisplayRole).toString());
        in.gridColor = grid_->Color();
        in.backColor = FromColorValue(grid_->State().BoardBackColor);
        in.frontColor = FromColorValue(grid_->State().BoardFrontColor);
        in.flagPath = grid_->State().FlagPath;
        in.utcOffsetHours = grid_->State().UtcOffsetHours;
        // The airline table supplies the logo lookup, and the cache is the one the window shares
        // between both grids.
        const TBoardCellPlan plan = PlanBoardCell(in, AirlineTableLogoLookup(grid_->AirlineTable()), grid_->Logos());
        if (plan.drawnByGrid) {
            QStyleOptionViewItem o(option);
            initStyleOption(&o, index);
            o.state &= ~QStyle::State_HasFocus;  // no focus rectangle
            const QWidget* view = option.widget;
            QStyle* style = view ? view->style() : QApplication::style();
            // The cell's background whole, then its text cut a margin short of the
            // cell's edge, so that a long name never runs into the next column.
            QStyleOptionViewItem background(o);
            // The first pass draws background and selection across the whole cell with no text, so
            // the strip cut off by the clip below still gets its colour.
            background.text.clear();
            style->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);
            // If the style's focus-frame margin is 2 pixels, the text stops 3 pixels short of the
            // cell's right edge.
            const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
            painter->save();
            painter->setClipRect(option.rect.adjusted(0, 0, -margin, 0), Qt::IntersectClip);
            style->drawControl(QStyle::CE_ItemViewItem, &o, painter, view);
            painter->restore();
            return;
        }
        PaintBoardCell(*painter, option.rect, plan, grid_->font(), grid_->FontColor());
    }

private:
    TBoardGrid* grid_;
};

}  // namespace

// Both grids share this store: on Windows it is the registry key HKCU\Software\TARV2FSX_Mon2,
// elsewhere the native user-scope settings under organisation "Software". Each call returns a new
// object that the caller owns.
std::unique_ptr<QSettings> BoardLayoutSettings()
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\") + QLatin1String(kLayoutStoreName), QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Software"),
                                       QLatin1String(kLayoutStoreName));
#endif
}

// ---------------------------------------------------------------------------------------------
// TSkinWindow

TSkinWindow::TSkinWindow(const QPixmap& picture, QWidget* parent) : QWidget(parent), Picture(picture)
{
    setObjectName(QStringLiteral("BoardSkin"));
}

QRegion TSkinWindow::Shape() const
{
    // Converting to RGB32 drops any alpha channel, so only the red, green and blue values are
    // compared with white.
    const QImage img = Picture.toImage().convertToFormat(QImage::Format_RGB32);
    const QImage mask = img.createMaskFromColor(qRgb(255, 255, 255), Qt::MaskInColor);
    // The region is built from the pixels the mask sets; the window constructor passes it to
    // setMask to give the window its shape.
    return QRegion(QBitmap::fromImage(mask));
}

void TSkinWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Drawn at the picture's own size; the window and the skin are both fixed at 440 by 420
    // pixels.
    p.drawPixmap(0, 0, Picture);
}

void TSkinWindow::mousePressEvent(QMouseEvent* e)
{
    // Only the left button starts a drag; the press point and the window's position at that moment
    // are kept for mouseMoveEvent.
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    pressed_ = true;
    dragging_ = false;
    pressGlobal_ = e->globalPosition().toPoint();
    windowAtPress_ = window()->pos();
}

void TSkinWindow::mouseMoveEvent(QMouseEvent* e)
{
    if (!pressed_) return QWidget::mouseMoveEvent(e);
    const QPoint delta = e->globalPosition().toPoint() - pressGlobal_;
    // The drag starts only once the pointer has moved more than DragTolerance pixels along either
    // axis, so a plain click never moves the window.
    if (!dragging_ && (std::abs(delta.x()) > DragTolerance || std::abs(delta.y()) > DragTolerance)) {
        dragging_ = true;
        // Wayland lets no program place its own windows: the compositor moves it.
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && window()->windowHandle() &&
            window()->windowHandle()->startSystemMove()) {
            // With the compositor moving the window, both flags are cleared so that later move
            // events do not move it a second time; if startSystemMove fails, the code falls
            // through to moving the window itself.
            pressed_ = false;
            dragging_ = false;
            return;
        }
    }
    // The offset is measured from the press, not from the last event, so rounding never
    // accumulates as drift.
    if (dragging_) window()->move(windowAtPress_ + delta);
}

void TSkinWindow::mouseReleaseEvent(QMouseEvent* e)
{
    // Cleared on any button's release, so the next move without a press is passed on to QWidget.
    pressed_ = false;
    dragging_ = false;
    QWidget::mouseReleaseEvent(e);
}

// ---------------------------------------------------------------------------------------------
// TBoardLabel

void TBoardLabel::paintEvent(QPaintEvent* e)
{
    // A label that is neither raised nor fitted paints as a plain QLabel.
    if (!Raised && !FitText) return QLabel::paintEvent(e);
    QPainter p(this);
    drawFrame(&p);
    QRect r = contentsRect();
    // A framed label whose indent is left at its default gets half the width of an 'x' on each
    // side, as QLabel itself gives it; this painter draws the text itself, so it adds that margin
    // here.
    if (frameWidth() > 0 && indent() < 0) {
        const int indent = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
        r.adjust(indent, 0, -indent, 0);
    }
    QFont f = font();
    if (FitText) {
        // The status texts must be read whole: a font wider than the one the board
        // was laid out for gets a smaller size, down to two thirds of it.
        const int room = r.width() - 2;
        // pointSizeF is -1 for a font set in pixels, so this tells whether the size is in points
        // or in pixels.
        const bool points = f.pointSizeF() > 0;
        const double size = points ? f.pointSizeF() : f.pixelSize();
        for (double s = size; s >= size * 2 / 3; s -= points ? 0.5 : 1.0) {
            if (points)
                f.setPointSizeF(s);
            else
                f.setPixelSize(static_cast<int>(s));
            if (QFontMetrics(f).horizontalAdvance(text()) <= room) break;
        }
    }
    p.setFont(f);
    const QFontMetrics fm(f);
    if (Raised && (alignment() & Qt::AlignTop)) {
        // A label as tall as its font's characters: the line moves up into the room
        // above the capitals, so that descenders and the shadow stay inside.
        const int overflow = fm.ascent() + fm.descent() + 1 - r.height();
        const int spare = std::max(0, fm.ascent() - fm.capHeight());
        r.translate(0, -std::clamp(overflow, 0, spare));
    }
    // TextDontClip lets the shadow and descenders draw past the rectangle instead of being cut
    // off.
    const int flags = static_cast<int>(alignment()) | Qt::TextSingleLine | Qt::TextDontClip;
    if (Raised) {
        // The shadow is black, one pixel right and one pixel down; the text then goes on top in
        // the palette's WindowText colour of the active or the disabled group.
        p.setPen(QColor(0, 0, 0));
        p.drawText(r.translated(1, 1), flags, text());
    }
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(r, flags, text());
}

// ---------------------------------------------------------------------------------------------
// TBoardGrid

TBoardGrid::TBoardGrid(const QString& name, TBoardKind kind, std::vector<TBoardColumn> columns, MainState& state,
                       TClientDataSet* rows, TClientDataSet* Airlines, TLogoCache& logos, QWidget* parent)
    : QTableView(parent), Columns(std::move(columns)), kind_(kind), state_(state), rows_(rows), airlines_(Airlines),
      logos_(logos)
{
    setObjectName(name);
    auto* source = new TDataSetModel(this);
    source->SetReadOnly(true);
    source->SetDataSet(rows_);
    source_ = source;
    auto* proxy = new TBoardRows(this);
    proxy_ = proxy;

    for (const TBoardColumn& c : Columns) {
        // fieldOfColumn_ runs parallel to Columns and holds -1 for a column whose field the
        // dataset lacks, or for every column when there is no dataset; such columns are never
        // shown.
        const int field = rows_ != nullptr ? rows_->FieldIndex(ToText8(c.FieldName)) : -1;
        fieldOfColumn_.push_back(field);
        if (field >= 0) proxy->shownFields.push_back(field);
    }
    // Two columns naming the same field would push it twice; sorting and removing duplicates keeps
    // the binary searches valid.
    std::sort(proxy->shownFields.begin(), proxy->shownFields.end());
    proxy->shownFields.erase(std::unique(proxy->shownFields.begin(), proxy->shownFields.end()),
                             proxy->shownFields.end());
    // shownFields must be complete before the source model is set, because the proxy asks
    // filterAcceptsColumn about each column at that moment.
    proxy_->setSourceModel(source_);
    setModel(proxy_);
    setItemDelegate(new TBoardCellDelegate(this));

    setFrameShape(QFrame::NoFrame);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(true);
    setWordWrap(false);
    // Long texts are neither elided nor wrapped; the delegate's clip cuts them at the column's
    // edge instead.
    setTextElideMode(Qt::ElideNone);  // a board cuts long names at the column's edge
    setCornerButtonEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalHeader()->hide();
    // The row header is hidden, but its default section size still sets every row's height;
    // RestoreLayout may change it from the stored RowHeight.
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->setMinimumSectionSize(8);
    verticalHeader()->setDefaultSectionSize(18);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setMinimumSectionSize(8);
    horizontalHeader()->setStretchLastSection(false);
    // Sections the user drags keep their logical index and change only their visual index, which
    // is what ColumnsFromHeader records in Index.
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setFont(MsSansSerif(8));
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // The form's look until the window is shown: yellow on the hot-light blue, 8-pixel characters.
    SetBoardColors(QColor(0xFF, 0xFF, 0x00), QColor(0x00, 0x66, 0xCC));
    setFont(MsSansSerifPixels(8));

    setSortingEnabled(true);

    // A model reset drops the header's section order, hidden flags and sort indicator, so they are
    // copied into Columns before the reset and put back after it; a user's resize is rebalanced
    // against its neighbour.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &TBoardGrid::SectionResizedByUser);
    connect(proxy_, &QAbstractItemModel::modelAboutToBeReset, this, &TBoardGrid::ColumnsFromHeader);
    connect(proxy_, &QAbstractItemModel::modelReset, this, &TBoardGrid::ApplyColumns);
    connect(proxy_, &QAbstractItemModel::columnsInserted, this, &TBoardGrid::ApplyColumns);
    // ApplyColumns, at the end of RestoreLayout, returns at once while the header has no sections;
    // the restored layout then waits in Columns until the model's reset or column insertion
    // applies it.
    RestoreLayout(*BoardLayoutSettings());
}

TBoardGrid::~TBoardGrid()
{
    // A destructor must not throw, so any failure while writing the layout is swallowed here.
    try {
        std::unique_ptr<QSettings> settings = BoardLayoutSettings();
        StoreLayout(*settings);
    } catch (...) {
        // A layout that cannot be written is not worth more than the shut-down.
    }
}

const TBoardColumn* TBoardGrid::ColumnAt(int viewColumn) const
{
    // View column k is the field shownFields[k]; the first entry in Columns with that field is
    // returned, and nullptr is returned out of range.
    if (viewColumn < 0) return nullptr;
    const auto* proxy = static_cast<const TBoardRows*>(proxy_);
    if (viewColumn >= static_cast<int>(proxy->shownFields.size())) return nullptr;
    const int field = proxy->shownFields[static_cast<size_t>(viewColumn)];
    for (size_t i = 0; i < Columns.size(); ++i) {
        if (fieldOfColumn_[i] == field) return &Columns[i];
    }
    return nullptr;
}

int TBoardGrid::ViewColumn(const QString& columnName) const
{
    // Returns the proxy's logical column for a column name, not its on-screen position. It returns
    // -1 for an unknown name or for a field not shown; fieldOfColumn_'s -1 never matches, since
    // only fields 0 and up are added to shownFields.
    const auto* proxy = static_cast<const TBoardRows*>(proxy_);
    for (size_t i = 0; i < Columns.size(); ++i) {
        if (Columns[i].Name != columnName) continue;
        auto it = std::lower_bound(proxy->shownFields.begin(), proxy->shownFields.end(), fieldOfColumn_[i]);
        if (it == proxy->shownFields.end() || *it != fieldOfColumn_[i]) return -1;
        return static_cast<int>(it - proxy->shownFields.begin());
    }
    return -1;
}

void TBoardGrid::SetBoardColors(const QColor& fontColor, const QColor& gridColor)
{
    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // An invalid colour leaves that role as it was. Base and Window both take the grid colour,
        // so the area below the last row matches the cells.
        if (gridColor.isValid()) {
            pal.setColor(group, QPalette::Base, gridColor);
            pal.setColor(group, QPalette::Window, gridColor);
        }
        if (fontColor.isValid()) pal.setColor(group, QPalette::Text, fontColor);
    }
    setPalette(pal);
    // The header keeps the system's colours.
    horizontalHeader()->setPalette(QPalette());
    viewport()->update();
}

QColor TBoardGrid::Color() const { return palette().color(QPalette::Base); }

QColor TBoardGrid::FontColor() const { return palette().color(QPalette::Text); }

void TBoardGrid::SetBoardFont(const QString& name, int pointSize, uint8_t styleBits)
{
    QFont f = font();
    // An empty name or a size of zero or less keeps the current family or size, but each of the
    // four style bits is set or cleared, so a style bit left at zero removes that style.
    if (!name.isEmpty()) f.setFamily(name);
    if (pointSize > 0) f.setPointSize(pointSize);
    f.setBold((styleBits & fsBold) != 0);
    f.setItalic((styleBits & fsItalic) != 0);
    f.setUnderline((styleBits & fsUnderline) != 0);
    f.setStrikeOut((styleBits & fsStrikeOut) != 0);
    setFont(f);
    horizontalHeader()->setFont(MsSansSerif(8));
    viewport()->update();
}

void TBoardGrid::FullRefresh()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // invalidate reruns filtering and sorting; sorting again by the header's indicator keeps the
    // shown order in step with the indicator. The wait cursor is shown for the duration.
    proxy_->invalidate();
    const int section = horizontalHeader()->sortIndicatorSection();
    if (section >= 0) proxy_->sort(section, horizontalHeader()->sortIndicatorOrder());
    viewport()->update();
    QGuiApplication::restoreOverrideCursor();
}

int TBoardGrid::SelectedCount() const
{
    // With whole-row selection, selectedRows yields one index per selected row; it is 0 when the
    // view has no selection model.
    return selectionModel() ? static_cast<int>(selectionModel()->selectedRows().size()) : 0;
}

std::string TBoardGrid::FieldText(int viewRow, const QString& fieldName) const
{
    // Returns an empty string for a missing dataset, a row outside the proxy's rows or a field the
    // dataset lacks. The field need not be one of the shown columns, since it is read from the
    // source model.
    if (rows_ == nullptr || viewRow < 0 || viewRow >= proxy_->rowCount()) return {};
    const int field = rows_->FieldIndex(ToText8(fieldName));
    if (field < 0) return {};
    const QModelIndex shown = proxy_->index(viewRow, 0);
    // The view row is mapped through proxy column 0 to the source row; when the proxy shows no
    // column at all, the view row is used unchanged.
    const int sourceRow = shown.isValid() ? proxy_->mapToSource(shown).row() : viewRow;
    return ToText8(source_->index(sourceRow, field).data(Qt::DisplayRole).toString());
}

QItemSelectionModel::SelectionFlags TBoardGrid::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    QItemSelectionModel::SelectionFlags cmd = QTableView::selectionCommand(index, event);
    // The callback runs before the row is selected: with 0 when the click clears the selection
    // first, else with the number already selected. A row that is already selected is passed over
    // unless the click clears the selection.
    if (index.isValid() && CanNodeSelected && (cmd & QItemSelectionModel::Select)) {
        // A plain click clears the selection before it selects the row.
        const bool cleared = (cmd & QItemSelectionModel::Clear) != 0;
        const bool already = selectionModel() && selectionModel()->isRowSelected(index.row(), QModelIndex());
        if (cleared || !already)
            CanNodeSelected(const_cast<TBoardGrid*>(this), index.row(), cleared ? 0 : SelectedCount());
    }
    // The command Qt chose is returned unchanged, so the callback can react to a selection but
    // cannot block it.
    return cmd;
}

void TBoardGrid::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    // Each resize shares the new viewport width out among the shown columns again.
    ApplyColumnWidths();
}

void TBoardGrid::ApplyColumnWidths()
{
    // Columns whose field is not shown, or whose section is hidden, take no share; a width of zero
    // or less counts as a weight of 1.
    std::vector<std::pair<int, int>> shown;  // visual index, column
    long sum = 0;
    for (int i = 0; i < static_cast<int>(Columns.size()); ++i) {
        const int vc = ViewColumn(Columns[i].Name);
        if (vc < 0 || isColumnHidden(vc)) continue;
        shown.emplace_back(horizontalHeader()->visualIndex(vc), i);
        sum += std::max(1, Columns[i].Width);
    }
    if (shown.empty() || sum <= 0) return;
    // Sorted by visual index, so the running edges follow the order on screen.
    std::sort(shown.begin(), shown.end());
    const int total = viewport()->width();
    // applyingWidths_ keeps SectionResizedByUser from treating these resizes as the user's own.
    applyingWidths_ = true;
    int used = 0;
    long acc = 0;
    for (size_t k = 0; k < shown.size(); ++k) {
        const TBoardColumn& c = Columns[static_cast<size_t>(shown[k].second)];
        acc += std::max(1, c.Width);
        // Example: weights 50, 59, 52, 41, 62, 59 sum to 323 over a 371-pixel viewport; the first
        // edge is 371*50/323 = 57, the second 371*109/323 = 125, a width of 68. The last edge is
        // always the full width, so rounding leaves no gap; each section gets at least 8 pixels.
        const int edge = static_cast<int>(total * acc / sum);
        horizontalHeader()->resizeSection(ViewColumn(c.Name), std::max(8, edge - used));
        used = edge;
    }
    applyingWidths_ = false;
}

void TBoardGrid::SectionResizedByUser(int logical, int oldSize, int newSize)
{
    // Resizes made by this class set applyingWidths_ and are not rebalanced.
    if (applyingWidths_) return;
    // Like a grid whose columns fill its width: what one column gains, the next one gives.
    QHeaderView* h = horizontalHeader();
    int next = -1;
    for (int v = h->visualIndex(logical) + 1; v < h->count(); ++v) {
        const int l = h->logicalIndex(v);
        if (!h->isSectionHidden(l)) {
            next = l;
            break;
        }
    }
    applyingWidths_ = true;
    // Example: a column grows from 60 to 80 and the next one is 30, so the next shrinks to 10 and
    // the column keeps 80. If the next one were 20, it would stop at 8, giving up 12, and the
    // column would get 72. The last visible column cannot change: its size is put back.
    if (next >= 0) {
        const int nextSize = std::max(8, h->sectionSize(next) - (newSize - oldSize));
        const int grown = h->sectionSize(next) - nextSize;
        h->resizeSection(next, nextSize);
        h->resizeSection(logical, oldSize + grown);
    } else {
        h->resizeSection(logical, oldSize);
    }
    applyingWidths_ = false;
    // After a user's drag, the shown columns' Width values become pixel sizes, which later passes
    // of ApplyColumnWidths use as weights.
    for (TBoardColumn& c : Columns) {
        const int vc = ViewColumn(c.Name);
        if (vc >= 0 && !isColumnHidden(vc)) c.Width = h->sectionSize(vc);
    }
}

void TBoardGrid::ColumnsFromHeader()
{
    QHeaderView* h = horizontalHeader();
    // Columns not shown in the view are skipped and keep their values; the sort indicator marks
    // exactly one column as Sorted, or none.
    if (h->count() == 0) return;  // no rows loaded yet: Columns holds the layout
    for (TBoardColumn& c : Columns) {
        const int vc = ViewColumn(c.Name);
        if (vc < 0 || vc >= h->count()) continue;
        c.Index = h->visualIndex(vc);
        c.Visible = !h->isSectionHidden(vc);
        c.Sorted = vc == h->sortIndicatorSection();
        if (c.Sorted) c.SortOrder = h->sortIndicatorOrder();
    }
}

void TBoardGrid::ApplyColumns()
{
    QHeaderView* h = horizontalHeader();
    if (h->count() == 0) return;
    std::vector<std::pair<int, size_t>> order;  // position, column
    // A stable sort keeps columns with equal Index in Columns' order. Shown sections take visual
    // slots 0, 1, 2 in turn, so gaps in Index close up: Index values 2, 0, 1 put the second column
    // first, the third next and the first last.
    for (size_t i = 0; i < Columns.size(); ++i) order.emplace_back(Columns[i].Index, i);
    std::stable_sort(order.begin(), order.end());
    int next = 0;
    for (const auto& [index, i] : order) {
        const int vc = ViewColumn(Columns[i].Name);
        if (vc < 0 || vc >= h->count()) continue;
        h->moveSection(h->visualIndex(vc), next++);
        h->setSectionHidden(vc, !Columns[i].Visible);
    }
    for (const TBoardColumn& c : Columns) {
        const int vc = ViewColumn(c.Name);
        // Only the first column marked Sorted is applied, and only when it differs from the
        // indicator, so a reset with an unchanged sort does not sort again.
        if (c.Sorted && vc >= 0 && vc < h->count()) {
            if (h->sortIndicatorSection() != vc || h->sortIndicatorOrder() != c.SortOrder)
                sortByColumn(vc, c.SortOrder);
            break;
        }
    }
    ApplyColumnWidths();
}

void TBoardGrid::StoreLayout(QSettings& settings)
{
    // clear removes every key in the store, including the other grid's groups, so the grid that
    // stores its layout last decides what the store holds. Sorted is written as 0 for none, 1 for
    // ascending and 2 for descending.
    ColumnsFromHeader();
    settings.clear();
    settings.setValue(QLatin1String(kRowHeightKey), verticalHeader()->defaultSectionSize());
    for (const TBoardColumn& c : Columns) {
        settings.beginGroup(c.Name);
        settings.setValue(QLatin1String(kIndexKey), c.Index);
        settings.setValue(QLatin1String(kVisibleKey), c.Visible);
        settings.setValue(QLatin1String(kWidthKey), c.Width);
        settings.setValue(QLatin1String(kSortedKey), c.Sorted ? (c.SortOrder == Qt::AscendingOrder ? 1 : 2) : 0);
        settings.endGroup();
    }
    settings.sync();
}

void TBoardGrid::RestoreLayout(QSettings& settings)
{
    bool ok = false;
    const int rowHeight = settings.value(QLatin1String(kRowHeightKey)).toInt(&ok);
    // A stored row height is used only when it reads as a number from 8 to 200.
    if (ok && rowHeight >= 8 && rowHeight <= 200) verticalHeader()->setDefaultSectionSize(rowHeight);

    const QStringList stored = settings.childGroups();
    for (TBoardColumn& c : Columns) {
        // Widths are accepted from 1 to 9999 and indexes from 0 up; Visible defaults to true. A
        // stored sort clears every column's Sorted first, so a stored sort replaces the
        // constructor's default sort column.
        if (!stored.contains(c.Name)) continue;  // the form's settings stay
        settings.beginGroup(c.Name);
        const int width = settings.value(QLatin1String(kWidthKey)).toInt(&ok);
        if (ok && width > 0 && width < 10000) c.Width = width;
        const int index = settings.value(QLatin1String(kIndexKey)).toInt(&ok);
        if (ok && index >= 0) c.Index = index;
        c.Visible = settings.value(QLatin1String(kVisibleKey), true).toBool();
        const int sorted = settings.value(QLatin1String(kSortedKey), 0).toInt();
        if (sorted == 1 || sorted == 2) {
            for (TBoardColumn& other : Columns) other.Sorted = false;
            c.SortOrder = sorted == 1 ? Qt::AscendingOrder : Qt::DescendingOrder;
        }
        c.Sorted = sorted == 1 || sorted == 2;
        settings.endGroup();
    }
    ApplyColumns();
}

// ---------------------------------------------------------------------------------------------
// TBoardWindow

TBoardWindow::TBoardWindow(MainState& state, TClientDataSet* Departures, TClientDataSet* Arrivals,
                           TClientDataSet* Airlines, TBoardReport* report, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), state_(state),
      departures_(Departures), arrivals_(Arrivals), report_(report)
{
    // Registered before the skin's picture and the print icon are loaded from the resources.
    InitBoardResources();
    setObjectName(QStringLiteral("BoardWindow"));
    setWindowTitle(QStringLiteral("MonitorForm2"));
    setFixedSize(440, 420);
    // The screen's top-left corner, asked for: left to a window manager, the board would
    // land somewhere else, and again elsewhere each time it is shown.
    move(0, 0);
    setFont(MsSansSerifPixels(11));

    BoardSkin = new TSkinWindow(QPixmap(QStringLiteral(":/board/board.png")), this);
    BoardSkin->setGeometry(0, 0, 440, 420);
    // The mask gives the window only the region the skin's shape returns; the window's fixed size
    // matches the skin.
    setMask(BoardSkin->Shape());

    auto* clock = new TBoardLabel(this);
    // FitText shrinks a long clock text to fit the label's 209 pixels instead of cutting it off.
    clock->FitText = true;
    ClockLabel = clock;
    ClockLabel->setObjectName(QStringLiteral("ClockLabel"));
    ClockLabel->setGeometry(128, 371, 209, 22);
    ClockLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ClockLabel->setLineWidth(1);
    ClockLabel->setFont(MsSansSerif(10));
    ClockLabel->setAutoFillBackground(true);
    ClockLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ClockLabel->setText(QStringLiteral("ClockLabel"));

    // Each label is 13 pixels tall with a 13-pixel font, raised and aligned to the top: the case
    // in which TBoardLabel's painter lifts the text so that its descenders and shadow stay inside.
    const auto airportStyleLabel = [this](const char* name, int x, Qt::Alignment align, const char* text) {
        auto* l = new TBoardLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(x, 104, 153, 13);
        l->setFont(MsSansSerifPixels(13));
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        l->setPalette(pal);
        l->Raised = true;
        l->setAlignment(align | Qt::AlignTop);
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->setText(QString::fromLatin1(text));
        return l;
    };
    AirportLabel = airportStyleLabel("AirportLabel", 9, Qt::AlignLeft, "AIRPORT");
    BoardTitle = airportStyleLabel("BoardTitle", 279, Qt::AlignRight, "ARRIVALS");

    // Both grids share the airline table and the window's logo cache; their names are also the
    // keys of their stored layouts.
    DeparturesGrid = new TBoardGrid(QLatin1String(kDeparturesGridName), TBoardKind::Departures,
                                    BoardColumns(QLatin1String(kDeparturesGridName), true), state_, departures_,
                                    Airlines, logos_, this);
    DeparturesGrid->setGeometry(35, 156, 371, 213);
    DeparturesGrid->CanNodeSelected = [this](TBoardGrid*, int row, int selected) {
        DeparturesGridCanSelect(row, selected);
    };

    ArrivalsGrid = new TBoardGrid(QLatin1String(kArrivalsGridName), TBoardKind::Arrivals,
                                  BoardColumns(QLatin1String(kArrivalsGridName), false), state_, arrivals_, Airlines,
                                  logos_, this);
    ArrivalsGrid->setGeometry(35, 154, 373, 212);
    ArrivalsGrid->CanNodeSelected = [this](TBoardGrid*, int row, int selected) {
        ArrivalsGridCanSelect(row, selected);
    };
    // Only the departures grid starts out visible, matching the DeparturesShown flag that
    // FormCreate sets.
    ArrivalsGrid->hide();

    StatusLabel = new TBoardLabel(this);
    StatusLabel->FitText = true;
    StatusLabel->setObjectName(QStringLiteral("fclMonitorStatus"));
    StatusLabel->setGeometry(152, 395, 153, 19);
    StatusLabel->setFont(MsSansSerif(10));
    StatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StatusLabel->setText(QStringLiteral("fclMonitorStatus"));

    PrintButton = new QToolButton(this);
    PrintButton->setObjectName(QStringLiteral("PrintButton"));
    PrintButton->setGeometry(408, 372, 19, 17);
    PrintButton->setIcon(QIcon(QStringLiteral(":/board/print.png")));
    PrintButton->setIconSize(QSize(19, 17));
    PrintButton->setAutoRaise(true);
    PrintButton->setFocusPolicy(Qt::StrongFocus);
    PrintButton->setToolTip(QStringLiteral("Print"));
    connect(PrintButton, &QToolButton::clicked, this, [this] { PrintButtonClick(); });

    AirportPicture = new QLabel(this);
    AirportPicture->setObjectName(QStringLiteral("AirportPicture"));
    AirportPicture->setGeometry(162, 128, 129, 28);
    AirportPicture->setAlignment(Qt::AlignCenter);
    AirportPicture->setScaledContents(true);

    // Labels and the airport picture are painted on the skin: a press on them drags
    // the window like a press on the skin.
    for (QWidget* painted : std::initializer_list<QWidget*>{AirportLabel, BoardTitle, StatusLabel, AirportPicture})
        painted->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The skin goes to the bottom of the window's children, so every control draws above it.
    BoardSkin->lower();
    setTabOrder(ClockLabel, DeparturesGrid);
    setTabOrder(DeparturesGrid, ArrivalsGrid);
    setTabOrder(ArrivalsGrid, PrintButton);

    // FormCreate sets the first texts before show, and show then runs showEvent, which applies the
    // state's colours and fonts.
    FormCreate();
    show();  // runs FormShow
}

TBoardWindow::~TBoardWindow()
{
    // The arrivals grid writes its layout first, so the key keeps the departures grid's.
    delete ArrivalsGrid;
    // Both grids are deleted here, before QWidget's destructor deletes the other children, so each
    // writes its layout in the order the comment above needs.
    ArrivalsGrid = nullptr;
    delete DeparturesGrid;
    DeparturesGrid = nullptr;
}

void TBoardWindow::FormCreate()
{
    AirportLabel->setText(FromText8(state_.AirportName));
    BoardTitle->setText(QStringLiteral("DEPARTURES"));
    state_.DeparturesShown = true;
    // The clock shows this pattern text until its real text is set.
    ClockLabel->setText(QStringLiteral("Day hh:mm dd/mm/yyyy kX UTC"));
}

void TBoardWindow::FormShow()
{
    // SetBoardColors takes the text colour first and the grid colour second: the front colour is
    // for the text, the back colour for the cells.
    const QColor front = FromColorValue(state_.BoardFrontColor);
    const QColor back = FromColorValue(state_.BoardBackColor);
    for (TBoardGrid* grid : {DeparturesGrid, ArrivalsGrid}) {
        grid->SetBoardColors(front, back);
        grid->SetBoardFont(state_.BoardFontName, state_.BoardFontSize, state_.BoardFontStyle);
    }
    AirportLabel->setText(FromText8(state_.AirportName));
}

void TBoardWindow::showEvent(QShowEvent* e)
{
    // Only shows that the program asks for reapply the state's look; a spontaneous show from the
    // window system, such as a restore, does not.
    if (!e->spontaneous()) FormShow();
    // The owner frees the board but must not take it along when it is hidden to the
    // notification area or minimised: the board is a window of its own.
    if (QWindow* handle = windowHandle()) handle->setTransientParent(nullptr);
    QWidget::showEvent(e);
}

void TBoardWindow::CanNodeSelected(TBoardGrid* grid, int viewRow, int selectedRows)
{
    // Only a selection that starts afresh updates the status with the row's aircraft model;
    // extending a selection leaves the status as it is.
    if (selectedRows != 0) return;
    StatusLabel->setText(QStringLiteral("Aircraft:") + FromText8(grid->FieldText(viewRow, QStringLiteral("MODEL"))));
}

void TBoardWindow::PrintButtonClick()
{
    // The report is bound to the dataset of the board on display, and its title, column caption
    // and page text are set before the preview is opened, which makes the pages from them. A
    // missing report throws inside RunGuarded.
    RunGuarded(this, [this] {
        if (report_ == nullptr) throw std::runtime_error("The report form does not exist.");
        const bool departures = state_.DeparturesShown;
        report_->BindDataSet(departures ? departures_ : arrivals_);
        report_->TitleText.Text = QStringLiteral("Tarvelo Report for ") + FromText8(state_.AirportName) +
                                  (departures ? QStringLiteral(" - Departures") : QStringLiteral(" - Arrivals"));
        report_->ToFromLabel.Caption = departures ? QStringLiteral("TO") : QStringLiteral("FROM");
        report_->PageNumberText.Text = QStringLiteral("All Airliners Page N.");
        preview_ = report_->PreviewModeless(this);
    });
}

bool TBoardWindow::LoadAirportPicture(const std::string& flagPath, const std::string& icao)
{
    // LogoFilePath turns the flag folder and the ICAO code into the file's path.
    return LoadAirportPicture(LogoFilePath(flagPath, icao));
}

void TBoardWindow::ShowBoard(bool departures)
{
    // The title, the visible grid and DeparturesShown change together, so printing uses the
    // dataset of the board on display.
    BoardTitle->setText(departures ? QStringLiteral("DEPARTURES") : QStringLiteral("ARRIVALS"));
    DeparturesGrid->setVisible(departures);
    ArrivalsGrid->setVisible(!departures);
    state_.DeparturesShown = departures;
}

void TBoardWindow::RefreshGrids()
{
    // The hidden grid is refreshed as well, so switching boards shows current rows straight away.
    ArrivalsGrid->FullRefresh();
    DeparturesGrid->FullRefresh();
}

bool TBoardWindow::LoadAirportPicture(const QString& path)
{
    // A missing file clears the picture; ReadPictureFile refuses anything but a
    // regular file of a sane size.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        AirportPicture->clear();
        return false;
    }
    const QImage image = ReadPictureFile(path);
    if (image.isNull()) return false;  // unreadable or refused: the picture keeps what it had
    // The label scales its contents, so the picture is stretched to the label's 129 by 28 pixels.
    AirportPicture->setPixmap(QPixmap::fromImage(image));
    return true;
}

void TBoardWindow::SetStayOnTop(bool onTop)
{
    const bool wasVisible = isVisible();
    // Changing the flag hides the window; showing it again runs the showing handler,
    // which must not rename the board airport that is shown.
    const QString airport = AirportLabel->text();
    // Qt hides a visible window whose flags change, so the window is shown again straight after.
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible) {
        show();
        AirportLabel->setText(airport);
        // Turning the flag on also brings the board to the front.
        if (onTop) raise();
    }
}
