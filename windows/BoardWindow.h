#pragma once
// The board window: a skinned, borderless airport display that stays on top and
// shows the departures or the arrivals board of the board airport. It is passive:
// the main window and the engine write its labels, clock, status line, airport
// picture, colours and font, switch the grids and refresh them.

#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "windows/BoardCells.h"
#include "windows/LogoCache.h"

class QSettings;
class QSortFilterProxyModel;
class QAbstractItemModel;
class TClientDataSet;
class TBoardReport;
struct MainState;

// The grids' layout store: Software/TARV2FSX_Mon2 of the current user, in the
// platform's native settings (the registry on Windows).
std::unique_ptr<QSettings> BoardLayoutSettings();

// The skin: paints the board picture and drags the window once the pointer,
// pressed on the picture, has moved more than DragTolerance pixels.
class TSkinWindow : public QWidget {
    Q_OBJECT
public:
    explicit TSkinWindow(const QPixmap& picture, QWidget* parent);
    QPixmap Picture;
    int DragTolerance = 5;
    // The window's shape: the picture less its white pixels.
    QRegion Shape() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool pressed_ = false;
    bool dragging_ = false;
    QPoint pressGlobal_;
    QPoint windowAtPress_;
};

// A label that can draw its text raised (a dark shadow below and right of it),
// and that can draw a text too wide for it in a smaller size (FitText).
class TBoardLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    bool Raised = false;
    bool FitText = false;

protected:
    void paintEvent(QPaintEvent* e) override;
};

struct TBoardColumn {
    QString Name;  // component name, the column's key in the stored layout
    QString Caption;
    QString FieldName;
    int Width = 100;  // in proportion to the others; the columns fill the grid's width
    int Index = 0;    // position from the left
    Qt::SortOrder SortOrder = Qt::AscendingOrder;
    bool Sorted = false;
    bool Visible = true;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// One board grid over a board dataset: its own sorted copy of the rows
// (case-insensitive sorting by header click), several whole rows selectable,
// cell drawing of AIRLINE, TIME and REMARKS.
class TBoardGrid : public QTableView {
    Q_OBJECT
public:
    TBoardGrid(const QString& name, TBoardKind kind, std::vector<TBoardColumn> columns, MainState& state,
               TClientDataSet* rows, TClientDataSet* Airlines, TLogoCache& logos, QWidget* parent);
    ~TBoardGrid() override;

    std::vector<TBoardColumn> Columns;  // in the form's order
    TBoardKind Kind() const { return kind_; }
    TClientDataSet* DataSet() const { return rows_; }
    TClientDataSet* AirlineTable() const { return airlines_; }
    MainState& State() const { return state_; }
    TLogoCache& Logos() const { return logos_; }

    // Colour of the grid (fills) and of its font (an invalid colour keeps the one
    // there is); font name, size and style bits.
    void SetBoardColors(const QColor& fontColor, const QColor& gridColor);
    void SetBoardFont(const QString& name, int pointSize, uint8_t styleBits);
    QColor Color() const;
    QColor FontColor() const;

    // Reloads the rows from the dataset and sorts them again.
    void FullRefresh();
    int SelectedCount() const;
    // Text of a field in a row of the grid as shown (view row); "" when absent.
    std::string FieldText(int viewRow, const QString& fieldName) const;
    // Column of the view (model column) for a column of Columns; -1 when absent.
    int ViewColumn(const QString& columnName) const;
    const TBoardColumn* ColumnAt(int viewColumn) const;

    // Layout: grid-wide settings and, per column by name, position, visibility, width, sorting.
    void RestoreLayout(QSettings& settings);
    void StoreLayout(QSettings& settings);  // erases the key first
    // Called before a row is added to the selection: the row of the view and how
    // many rows are selected at that moment (0 when the click starts a new selection).
    std::function<void(TBoardGrid* grid, int viewRow, int selectedRows)> CanNodeSelected;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void ApplyColumnWidths();
    // Columns -> header (order, visibility, sorting, widths) and back. The header
    // forgets its sections whenever the rows are reloaded, so Columns keeps them.
    void ApplyColumns();
    void ColumnsFromHeader();
    void SectionResizedByUser(int logical, int oldSize, int newSize);

    TBoardKind kind_;
    MainState& state_;
    TClientDataSet* rows_;
    TClientDataSet* airlines_;
    TLogoCache& logos_;
    QAbstractItemModel* source_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    std::vector<int> fieldOfColumn_;  // model column of each of Columns
    bool applyingWidths_ = false;
};

class TBoardWindow : public QWidget {
    Q_OBJECT
public:
    // The board window over the two board datasets; Airlines is the airline
    // table; report is the program's report form (the print button's target).
    // It is visible once constructed; FormCreate and FormShow have run.
    TBoardWindow(MainState& state, TClientDataSet* Departures, TClientDataSet* Arrivals, TClientDataSet* Airlines,
                 TBoardReport* report, QWidget* owner = nullptr);
    // Each grid writes its layout: the arrivals grid first, the departures grid last.
    ~TBoardWindow() override;

    // Components, in declaration order; the rest of the program writes them.
    QLabel* ClockLabel = nullptr;
    TSkinWindow* BoardSkin = nullptr;
    TBoardLabel* AirportLabel = nullptr;
    TBoardLabel* BoardTitle = nullptr;
    TBoardGrid* DeparturesGrid = nullptr;
    TBoardGrid* ArrivalsGrid = nullptr;
    TBoardLabel* StatusLabel = nullptr;
    QToolButton* PrintButton = nullptr;
    QLabel* AirportPicture = nullptr;

    void FormCreate();
    void FormShow();
    // A row is about to join the selection; with none selected, its aircraft goes to the status line.
    void DeparturesGridCanSelect(int viewRow, int selectedRows)
    {
        CanNodeSelected(DeparturesGrid, viewRow, selectedRows);
    }
    void ArrivalsGridCanSelect(int viewRow, int selectedRows) { CanNodeSelected(ArrivalsGrid, viewRow, selectedRows); }
    void PrintButtonClick();

    // The two display states: departures shown (its grid visible, "DEPARTURES",
    // DeparturesShown true) or arrivals shown.
    void ShowBoard(bool departures);
    // Fully refreshes the arrivals grid, then the departures grid.
    void RefreshGrids();

    // Loads the airport picture; a missing path, or one that is no regular file,
    // clears it; an unreadable file leaves the picture as it was. Returns whether a
    // picture was loaded.
    bool LoadAirportPicture(const QString& path);
    // The airport's picture from the flag folder: <flagPath>/<icao>.BMP, the name
    // matched without regard to case; a code that would lead out of the folder clears it.
    bool LoadAirportPicture(const std::string& flagPath, const std::string& icao);
    // Puts the window in or out of the stay-on-top band.
    void SetStayOnTop(bool onTop);

    // The last preview opened by the print button (null once closed).
    QPrintPreviewDialog* LastPreview() const { return preview_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void CanNodeSelected(TBoardGrid* grid, int viewRow, int selectedRows);

    MainState& state_;
    TClientDataSet* departures_;
    TClientDataSet* arrivals_;
    TBoardReport* report_;
    TLogoCache logos_;
    QPointer<QPrintPreviewDialog> preview_;
};
