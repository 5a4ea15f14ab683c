#pragma once
// The board report: one board on A4 landscape, laid out in millimetres as a
// small banded report (title, column header, one detail band per row, page
// footer), with the airline's logo in place of its name where a logo exists and
// the time shown as local time. The board window's print button binds it and
// opens its preview, from which the user prints.

#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "windows/LogoCache.h"

class QPagedPaintDevice;
class QPainter;
class QPrintPreviewDialog;
class QPrinter;
class QWidget;
class TClientDataSet;
struct MainState;

// One printed element; positions and sizes in millimetres from its band's left and top edge.
struct TReportElement {
    double Left = 0;
    double Top = 0;
    double Width = 0;   // 0: sized to its text
    double Height = 0;  // 0: sized to its text
    QFont Font;
    bool Enabled = true;  // a disabled element does not print
    virtual ~TReportElement() = default;
};

struct TReportLabel : TReportElement {
    QString Caption;
};

struct TReportField : TReportElement {
    TClientDataSet* DataSet = nullptr;
    std::string DataField;
};

struct TReportSysText : TReportElement {
    enum TData { qrsReportTitle, qrsPageNumber };
    TData Data = qrsReportTitle;
    QString Text;  // printed before the data
    QColor Background = Qt::white;
};

struct TReportImage : TReportElement {
    QImage Picture;  // null: prints nothing
};

struct TReportBand {
    enum TBandType { rbTitle, rbColumnHeader, rbDetail, rbPageFooter };
    enum TFrame { frNone, frBox, frBottomDotted };
    TBandType BandType = rbDetail;
    double Height = 0;
    TFrame Frame = frNone;
    std::vector<TReportElement*> Elements;  // in printing order
    // Runs before the band prints; clearing the flag skips the band.
    std::function<void(TReportBand* sender, bool& PrintBand)> BeforePrint;
};

// The report engine: A4 landscape, margins and band heights in millimetres.
class TReportLayout {
public:
    double PageWidth = 297.0;
    double PageHeight = 210.0;
    double Margin = 10.0;
    QString ReportTitle;  // the report's own title, printed after the title element's text
    QString Description = QStringLiteral("TARV2 Report");
    TClientDataSet* DataSet = nullptr;
    std::vector<TReportBand*> Bands;

    // Sets paper, orientation, margins and copies on the printer.
    void SetupPrinter(QPrinter& printer) const;
    // Prints every row of DataSet (one page when it has none). An exception
    // raised while a row is prepared stops the run and leaves this function.
    // Returns the number of pages printed.
    int Print(QPrinter& printer);

    double BandWidth() const { return PageWidth - 2 * Margin; }
    // Rows that fit on the first page and on each later page.
    int RowsOnFirstPage() const;
    int RowsOnLaterPage() const;

private:
    void PrintBand(QPainter& p, const TReportBand& band, double top, int page);
    TReportBand* BandOf(TReportBand::TBandType type) const;
    double Dpi() const { return dpi_; }
    double dpi_ = 72.0;
};

class TBoardReport : public QObject {
    Q_OBJECT
public:
    // The state gives FlagPath and UtcOffsetHours; Airlines is the airline table.
    TBoardReport(MainState& state, TClientDataSet* Airlines, QObject* parent = nullptr);
    ~TBoardReport() override;

    QString Caption = QStringLiteral("TARV2 Report");

    // Components, in the form's order.
    TReportLayout Layout;
    TReportBand TitleBand;
    TReportBand ColumnHeaderBand;
    TReportBand DetailBand;
    TReportSysText TitleText;
    TReportLabel AirlineHeader;
    TReportLabel FlightHeader;
    TReportLabel AirportHeader;
    TReportLabel TimeHeader;
    TReportField AirlineField;
    TReportBand PageFooterBand;
    TReportSysText PageNumberText;
    TReportLabel ToFromLabel;
    TReportImage AirlineLogo;
    TReportLabel AircraftHeader;
    TReportField FlightField;
    TReportField AirportField;
    TReportField AircraftField;
    TReportLabel LocalTimeHeader;
    TReportLabel GateHeader;
    TReportField GateField;

    // Prepares one detail row: logo or airline text, and the local time.
    void DetailBandBeforePrint(TReportBand* Sender, bool& PrintBand);

    // Binds the report and its five data texts to the board dataset.
    void BindDataSet(TClientDataSet* dataSet);

    // Prints the bound board; throws what a row's preparation throws.
    int Print(QPrinter& printer);
    // Prints into a PDF file (for looking at a board outside the preview).
    int PrintToPdf(const QString& path);

    // Opens the preview without waiting for it, above the given window. A failure
    // while the pages are made stops that run and is shown in the error box.
    QPrintPreviewDialog* PreviewModeless(QWidget* parent);

private:
    MainState& state_;
    TClientDataSet* airlines_;
    TLogoCache logos_;
};
