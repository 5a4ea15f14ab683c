/*
 * Lays out and prints the flight board report with a small band engine. TReportLayout puts the
 * title band on page one, the column header at the top of each page, one detail band per dataset
 * row, and a footer at the foot of each page. It measures in millimetres and converts to device
 * pixels at the printer's resolution. TBoardReport builds these bands. Before each detail row it
 * shows the airline's logo instead of its text and fills in the local time. Output goes to a
 * printer, to a PDF file, or to a modeless preview that keeps its own binding.
 */
#include "windows/BoardReport.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>

#include <exception>

#include "engine/BoardRemarks.h"
#include "core/MainState.h"
#include "platform/ClientDataSet.h"
#include "windows/BoardCells.h"
#include "windows/DataSetModel.h"
#include "windows/ErrorBox.h"

namespace {

QFont ReportFont(int points, bool italic = false)
{
    // No style hint: with one, a system without Arial gets any sans font instead of
    // the stand-in with Arial's widths that its font configuration names.
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(points);
    f.setItalic(italic);
    return f;
}

QString ElementText(const TReportElement& e, int page, const QString& reportTitle)
{
    // A label gives its caption, and a field gives the named field of the dataset's current row. A
    // system text gives its prefix plus the page number or the report title: with Text "Page " on
    // page 3, the result is "Page 3".
    if (auto* l = dynamic_cast<const TReportLabel*>(&e)) return l->Caption;
    if (auto* d = dynamic_cast<const TReportField*>(&e)) {
        if (d->DataSet == nullptr) return {};
        return FromText8(d->DataSet->FieldByName(d->DataField).AsString());
    }
    if (auto* s = dynamic_cast<const TReportSysText*>(&e)) {
        return s->Data == TReportSysText::qrsPageNumber ? s->Text + QString::number(page) : s->Text + reportTitle;
    }
    return {};
}

// Restores the board's current row after the run, which walks every row.
class RowKeeper {
public:
    // The row number is taken only from an active dataset; 0 means there is nothing to restore.
    explicit RowKeeper(TClientDataSet* ds) : ds_(ds), recNo_(ds && ds->Active() ? ds->RecNo() : 0) {}
    ~RowKeeper()
    {
        try {
            // The row is restored only while it is still in range. Errors are swallowed because a
            // destructor must not throw.
            if (ds_ && ds_->Active() && recNo_ > 0 && recNo_ <= ds_->RecordCount()) ds_->SetRecNo(recNo_);
        } catch (...) {
        }
    }

private:
    TClientDataSet* ds_;
    int recNo_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TReportLayout

void TReportLayout::SetupPrinter(QPrinter& printer) const
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    // The same margin in mm on all four sides, matching the Margin that the row counts subtract
    // twice.
    printer.setPageMargins(QMarginsF(Margin, Margin, Margin, Margin), QPageLayout::Millimeter);
    printer.setFullPage(false);
    printer.setCopyCount(1);
    printer.setDuplex(QPrinter::DuplexNone);
    printer.setDocName(Description);
}

TReportBand* TReportLayout::BandOf(TReportBand::TBandType type) const
{
    for (TReportBand* b : Bands) {
        // Returns the first band of the type, or null when there is none.
        if (b->BandType == type) return b;
    }
    return nullptr;
}

int TReportLayout::RowsOnFirstPage() const
{
    const TReportBand* title = BandOf(TReportBand::rbTitle);
    const TReportBand* header = BandOf(TReportBand::rbColumnHeader);
    const TReportBand* detail = BandOf(TReportBand::rbDetail);
    const TReportBand* footer = BandOf(TReportBand::rbPageFooter);
    // The +1e-9 keeps an exact fit from truncating one row short. For example, with 106 mm of room
    // and a 10.6 mm detail band, 10 rows fit, not 9.
    const double room = PageHeight - 2 * Margin - (title ? title->Height : 0) - (header ? header->Height : 0) -
                        (footer ? footer->Height : 0);
    // Without a detail band, or with a zero height, the count is 0 and no division happens.
    return detail && detail->Height > 0 ? static_cast<int>(room / detail->Height + 1e-9) : 0;
}

int TReportLayout::RowsOnLaterPage() const
{
    const TReportBand* header = BandOf(TReportBand::rbColumnHeader);
    const TReportBand* detail = BandOf(TReportBand::rbDetail);
    const TReportBand* footer = BandOf(TReportBand::rbPageFooter);
    // Later pages have no title band.
    const double room = PageHeight - 2 * Margin - (header ? header->Height : 0) - (footer ? footer->Height : 0);
    return detail && detail->Height > 0 ? static_cast<int>(room / detail->Height + 1e-9) : 0;
}

void TReportLayout::PrintBand(QPainter& p, const TReportBand& band, double top, int page)
{
    // Converts mm to device pixels; at 1200 dpi, 10.6 mm is about 500.8 px.
    const auto px = [this](double mm) { return mm * Dpi() / 25.4; };
    // With fullPage off, the painter's origin is the printable area inside the margins, so band x
    // starts at 0.
    const QRectF bandRect(0, px(top), px(BandWidth()), px(band.Height));
    p.fillRect(bandRect, Qt::white);

    for (const TReportElement* e : band.Elements) {
        // Disabled elements are skipped; DetailBandBeforePrint uses this to hide the airline text
        // when a logo is shown.
        if (!e->Enabled) continue;
        const double x = px(e->Left);
        const double y = px(top + e->Top);
        if (auto* img = dynamic_cast<const TReportImage*>(e)) {
            if (!img->Picture.isNull()) {
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(QRectF(x, y, px(img->Width), px(img->Height)), img->Picture);
            }
            continue;
        }
        const QString text = ElementText(*e, page, ReportTitle);
        p.setFont(e->Font);
        const QFontMetricsF fm(e->Font, p.device());
        // A zero width or height means the box takes the text's own size.
        const double w = e->Width > 0 ? px(e->Width) : fm.horizontalAdvance(text);
        const double h = e->Height > 0 ? px(e->Height) : fm.height();
        const QRectF box(x, y, w, h);
        const auto* sys = dynamic_cast<const TReportSysText*>(e);
        // The system text gets its own background, such as the silver title, and every other box
        // is white.
        p.fillRect(box, sys ? sys->Background : QColor(Qt::white));
        p.setPen(Qt::black);
        // TextDontClip lets text run past a box that is narrower than it.
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, text);
    }

    // Frame lines are 0.25 mm, but never thinner than one device pixel.
    const double line = qMax(1.0, px(0.25));
    if (band.Frame == TReportBand::frBox) {
        p.setPen(QPen(Qt::black, line, Qt::SolidLine));
        p.setBrush(Qt::NoBrush);
        // The rectangle is inset by half the pen width, so the whole line stays inside the band.
        p.drawRect(bandRect.adjusted(line / 2, line / 2, -line / 2, -line / 2));
    } else if (band.Frame == TReportBand::frBottomDotted) {
        p.setPen(QPen(Qt::black, line, Qt::DotLine));
        p.drawLine(QPointF(bandRect.left(), bandRect.bottom() - line / 2),
                   QPointF(bandRect.right(), bandRect.bottom() - line / 2));
    }
}

int TReportLayout::Print(QPrinter& printer)
{
    SetupPrinter(printer);
    QPainter p;
    // If the printer cannot start, the error is raised before any page is drawn.
    if (!p.begin(&printer)) throw std::runtime_error("The printer could not be started.");
    // Set before any PrintBand, since PrintBand converts through Dpi().
    dpi_ = printer.resolution();

    TReportBand* title = BandOf(TReportBand::rbTitle);
    TReportBand* header = BandOf(TReportBand::rbColumnHeader);
    TReportBand* detail = BandOf(TReportBand::rbDetail);
    TReportBand* footer = BandOf(TReportBand::rbPageFooter);
    const double usable = PageHeight - 2 * Margin;
    // The footer sits at the foot of the usable height, and detail rows must end above its top.
    const double footerTop = usable - (footer ? footer->Height : 0);

    int page = 1;
    double y = 0;
    const auto startPage = [&] {
        // The title band prints on page 1 only.
        if (page == 1 && title) {
            PrintBand(p, *title, y, page);
            y += title->Height;
        }
        if (header) {
            PrintBand(p, *header, y, page);
            y += header->Height;
        }
    };
    const auto endPage = [&] {
        if (footer) PrintBand(p, *footer, footerTop, page);
    };

    startPage();
    // Without an active dataset or a detail band, a single page with title, header and footer is
    // printed.
    if (DataSet && detail && DataSet->Active()) {
        RowKeeper keep(DataSet);
        DataSet->First();
        while (!DataSet->Eof()) {
            bool printBand = true;
            // BeforePrint may clear printBand to skip the row. If it throws, Print is left, and
            // RowKeeper still restores the row.
            if (detail->BeforePrint) detail->BeforePrint(detail, printBand);
            if (printBand) {
                // A new page starts when the row would cross the footer's top; the epsilon lets a
                // row that ends exactly on it stay.
                if (y + detail->Height > footerTop + 1e-9) {
                    endPage();
                    printer.newPage();
                    ++page;
                    y = 0;
                    startPage();
                }
                PrintBand(p, *detail, y, page);
                y += detail->Height;
            }
            // Advances even for a skipped row, so the loop always ends at Eof.
            DataSet->Next();
        }
    }
    endPage();
    p.end();
    // The number of pages printed.
    return page;
}

// ---------------------------------------------------------------------------------------------
// TBoardReport

TBoardReport::TBoardReport(MainState& state, TClientDataSet* Airlines, QObject* parent)
    : QObject(parent), state_(state), airlines_(Airlines)
{
    setObjectName(QStringLiteral("BoardReport"));

    const QFont normal = ReportFont(10);
    const auto label = [&](TReportLabel& l, const char* caption, double left, double top) {
        l.Caption = QString::fromLatin1(caption);
        l.Left = left;
        l.Top = top;
        l.Font = normal;
    };
    const auto dbText = [&](TReportField& t, const char* field, double left, double top) {
        t.DataField = field;
        t.Left = left;
        t.Top = top;
        t.Font = normal;
    };

    TitleBand.BandType = TReportBand::rbTitle;
    // All heights and positions here are in mm.
    TitleBand.Height = 15.9;
    TitleBand.Frame = TReportBand::frBox;
    TitleText.Data = TReportSysText::qrsReportTitle;
    TitleText.Left = 0.0;
    TitleText.Top = 2.8;
    TitleText.Font = ReportFont(16, true);
    TitleText.Background = QColor(0xC0, 0xC0, 0xC0);  // silver
    TitleBand.Elements = {&TitleText};

    ColumnHeaderBand.BandType = TReportBand::rbColumnHeader;
    ColumnHeaderBand.Height = 10.6;
    ColumnHeaderBand.Frame = TReportBand::frBottomDotted;
    label(AirlineHeader, "AIRLINE", 0.0, 4.2);
    label(FlightHeader, "FLIGHT", 31.8, 4.2);
    label(ToFromLabel, "QRToFromLabel", 48.0, 4.2);
    // This label has a fixed width; the others size to their text.
    ToFromLabel.Width = 11.6;
    label(AirportHeader, "AIRPORT", 62.1, 4.2);
    label(TimeHeader, "Local TIME", 144.6, 4.2);
    label(GateHeader, "Gate", 191.2, 4.2);
    label(AircraftHeader, "Aircraft", 233.5, 4.2);
    ColumnHeaderBand.Elements = {&AirlineHeader, &FlightHeader, &ToFromLabel,   &AirportHeader,
                                 &TimeHeader,    &GateHeader,   &AircraftHeader};

    DetailBand.BandType = TReportBand::rbDetail;
    DetailBand.Height = 10.6;
    dbText(AirlineField, "Airline", 0.0, 2.8);
    AirlineLogo.Left = 0.0;
    AirlineLogo.Top = 2.1;
    AirlineLogo.Width = 23.6;
    AirlineLogo.Height = 6.7;
    dbText(FlightField, "Flight", 31.0, 2.8);
    dbText(AirportField, "Airport", 62.1, 2.8);
    // A label in the detail band whose caption DetailBandBeforePrint replaces with each row's
    // local time.
    label(LocalTimeHeader, "LocTime", 143.9, 2.8);
    dbText(GateField, "Slot", 191.9, 2.8);
    dbText(AircraftField, "Model", 234.2, 2.8);
    // The logo lies over the airline text.
    DetailBand.Elements = {&AirlineField,    &AirlineLogo, &FlightField,  &AirportField,
                           &LocalTimeHeader, &GateField,   &AircraftField};
    // Runs before each detail row is laid down.
    DetailBand.BeforePrint = [this](TReportBand* sender, bool& print) { DetailBandBeforePrint(sender, print); };

    PageFooterBand.BandType = TReportBand::rbPageFooter;
    PageFooterBand.Height = 10.6;
    PageNumberText.Data = TReportSysText::qrsPageNumber;
    PageNumberText.Left = 0.0;
    PageNumberText.Top = 2.8;
    PageNumberText.Font = normal;
    PageFooterBand.Elements = {&PageNumberText};

    // The order here does not matter to printing, because BandOf finds each band by its type.
    Layout.Bands = {&TitleBand, &ColumnHeaderBand, &DetailBand, &PageFooterBand};
}

TBoardReport::~TBoardReport() {}

void TBoardReport::BindDataSet(TClientDataSet* dataSet)
{
    Layout.DataSet = dataSet;
    // Every field element follows the same dataset that the row loop walks.
    for (TReportField* t : {&AirlineField, &FlightField, &AirportField, &GateField, &AircraftField})
        t->DataSet = dataSet;
}

void TBoardReport::DetailBandBeforePrint(TReportBand*, bool&)
{
    TClientDataSet* rows = AirlineField.DataSet;
    if (rows == nullptr) throw EDatabaseError("The report has no dataset.");
    // Read from the board row currently being printed.
    const std::string airline = rows->FieldByName("AIRLINE").AsString();
    const std::string time = rows->FieldByName("TIME").AsString();

    std::string logo;
    // Locate with the trimmed airline moves the airline table's current row.
    if (airlines_ != nullptr && airlines_->Locate("Airline", TrimBoardText(airline), loCaseInsensitive)) {
        try {
            logo = airlines_->FieldByName("LOGO").AsString();
        } catch (...) {
            logo.clear();
        }
    }

    // The text is hidden by default and shown again when there is no logo or the logo cannot be
    // loaded.
    AirlineField.Enabled = false;
    if (!logo.empty()) {
        QImage picture = logos_.Image(LogoFilePath(state_.FlagPath, logo));
        if (picture.isNull()) {
            AirlineField.Enabled = true;
            AirlineLogo.Picture = QImage();
        } else {
            AirlineLogo.Picture = picture;
        }
    } else {
        AirlineLogo.Picture = QImage();
        AirlineField.Enabled = true;
    }

    // ShiftBoardTime throws on a time it refuses, which stops the run. A stored "24:30" is shifted
    // as "00:30".
    const std::string local = ShiftBoardTime(TrimBoardText(time), state_.UtcOffsetHours);
    if (!local.empty()) LocalTimeHeader.Caption = FromText8(local);
}

int TBoardReport::Print(QPrinter& printer) { return Layout.Print(printer); }

int TBoardReport::PrintToPdf(const QString& path)
{
    // HighResolution gives the printer's full resolution, which Print takes as the Dpi for its mm
    // conversion.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    // Returns the page count; throws when the painter cannot start.
    return Print(printer);
}

QPrintPreviewDialog* TBoardReport::PreviewModeless(QWidget* parent)
{
    // The printer lives on the heap and is deleted when the dialog is destroyed, and
    // WA_DeleteOnClose destroys the dialog when it closes.
    auto* printer = new QPrinter(QPrinter::HighResolution);
    Layout.SetupPrinter(*printer);
    auto* dialog = new QPrintPreviewDialog(printer, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(Caption);
    QObject::connect(dialog, &QObject::destroyed, [printer] { delete printer; });
    // The QPointer becomes null if the parent is deleted before the error box opens.
    QPointer<QWidget> owner(parent);
    // The preview draws its pages again when the user prints from it, perhaps after the
    // report was bound to the other board for a newer preview: it keeps its own binding.
    struct Binding {
        TClientDataSet* dataSet;
        QString title, toFrom, pagePrefix;
    };
    // The current binding is captured now and put back before each repaint.
    const Binding binding{Layout.DataSet, TitleText.Text, ToFromLabel.Caption, PageNumberText.Text};
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, this, [this, owner, binding](QPrinter* target) {
        try {
            BindDataSet(binding.dataSet);
            TitleText.Text = binding.title;
            ToFromLabel.Caption = binding.toFrom;
            PageNumberText.Text = binding.pagePrefix;
            Print(*target);
        } catch (...) {
            // The run stops here; the box opens once the preview has finished painting.
            std::exception_ptr error = std::current_exception();
            // A zero-delay timer runs after the preview's paint returns. Because it is tied to
            // this, it is dropped if the report is gone.
            QTimer::singleShot(0, this,
                               [owner, error] { RunGuarded(owner.data(), [&] { std::rethrow_exception(error); }); });
        }
    });
    // Scales the preview so that a whole page is in view.
    if (auto* view = dialog->findChild<QPrintPreviewWidget*>()) view->fitInView();
    dialog->resize(900, 680);
    dialog->show();
    return dialog;
}
