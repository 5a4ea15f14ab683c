#pragma once
// The airport table editor, and what it shares with the airline editor: the
// grid over the table, the navigator, the sort choice, the five glyph buttons
// (insert, modify, delete, accept, abort) and saving the table to its file.

#include <string>

#include <QDialog>
#include <QGroupBox>
#include <QStringList>

#include "platform/ClientDataSet.h"
#include "windows/DataSetModel.h"
#include "windows/ErrorBox.h"

class QButtonGroup;
class QPushButton;
class QRadioButton;

// A group of radio buttons with one selected item.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);  // selects without a Click
    QRadioButton* Item(int index) const;

signals:
    void Click();  // the user selected an item

private:
    QButtonGroup* group_;
};

// What the two table editors share. The table is the one the data module owns;
// the editor binds to it at each showing and works on it in place.
class TTableEditor : public QDialog {
    Q_OBJECT
public:
    TTableEditor(TClientDataSet& table, std::string sortField0, std::string sortField1, QWidget* parent);

    // Runs the handler's work; an exception reaches the error box.
    template <class Fn>
    void Guard(Fn&& fn)
    {
        RunGuarded(this, std::forward<Fn>(fn));
    }

    // handlers shared by both editors
    void FormShow();
    void rgSortClick();
    void GridKeyDown(QKeyEvent* event);
    void btnInsClick();
    void btnModClick();
    void btnDelClick();
    void btnPostClick();
    void btnAbortClick();

    TClientDataSet& Table() { return table_; }

    // Ends what is being typed as the editor's Close does (the cell's text into the
    // row, the row posted when a field of it changed), without saving the table: the
    // program's close writes it with the other changed table.
    void EndPendingEdit();

protected:
    // Builds the shared controls; the editors place them.
    void BuildShared(const QString& sortCaption, const QStringList& sortItems);
    QPushButton* GlyphButton(const char* name, const QString& caption, TDBNavigator::TNavigateBtn glyph,
                             const QString& hint, const QRect& geometry);
    void ConnectGlyphButtons();  // once the editor has made them
    // Saves the table to its own file name (a pending record is posted when a
    // field of it changed, dropped otherwise). Throws on failure.
    void SaveTable();
    void ApplySort();

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;  // Enter presses a focused button

    TDataSetModel* dataSource_ = nullptr;  // AirportsSource / AirlinesSource
    TDBGrid* grid_ = nullptr;
    TDBNavigator* navigator_ = nullptr;
    TRadioGroup* sort_ = nullptr;
    QPushButton* ins_ = nullptr;
    QPushButton* mod_ = nullptr;
    QPushButton* del_ = nullptr;
    QPushButton* post_ = nullptr;
    QPushButton* abort_ = nullptr;

private:
    TClientDataSet& table_;
    std::string sortField0_;
    std::string sortField1_;
};

// The airport editor, over the airport table "airport.cds".
class TAirportEditor : public TTableEditor {
    Q_OBJECT
public:
    explicit TAirportEditor(TClientDataSet& Airports, QWidget* parent = nullptr);

    void FormCreate();
    void btnCloseClick();

    TDataSetModel* AirportsSource;
    TDBGrid* grid;
    TDBNavigator* navigator;
    TRadioGroup* rgSort;
    QPushButton* btnClose;
    QPushButton* btnIns;
    QPushButton* btnMod;
    QPushButton* btnDel;
    QPushButton* btnPost;
    QPushButton* btnAbort;

protected:
    void keyPressEvent(QKeyEvent* event) override;  // Esc: the Close button
};
