/*
 * Builds board and airline datasets and small solid-colour bitmaps for the board tests, and lets
 * gtest print QString and QColor values. MakeBoard uses the data module's DefineBoardFields and
 * AppendBoardRow, so a board made here takes rows the way the program's boards do. MakeAirlines
 * fills only IATA, AIRLINE and LOGO and leaves DES_AIRLINE unset on each row.
 */
#pragma once
// Board datasets, an airline table and logo bitmaps for the board tests.

#include <QColor>
#include <QImage>
#include <QString>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/DataModule.h"
#include "platform/ClientDataSet.h"

// One board row's values, in the order AddRow passes them to AppendBoardRow.
struct BoardRow {
    std::string airline, flight, airport, time, remarks, model, slot;
};

// A board dataset with the board rows' fields, indexed on "Time".
inline std::unique_ptr<TClientDataSet> MakeBoard(const std::string& name, int airlineWidth)
{
    auto ds = std::make_unique<TClientDataSet>(name);
    // The fields have to exist before CreateDataSet opens the dataset, and the index is set only
    // once it is open.
    DefineBoardFields(*ds, airlineWidth);
    ds->CreateDataSet();
    ds->SetIndexFieldNames("Time");
    return ds;
}

inline void AddRow(TClientDataSet& ds, const BoardRow& r)
{
    AppendBoardRow(ds, r.airline, r.flight, r.airport, r.time, r.remarks, r.model, r.slot);
}

// The airline table ("IATA", "AIRLINE", "LOGO", "DES_AIRLINE"), indexed on "AIRLINE".
inline std::unique_ptr<TClientDataSet> MakeAirlines(
    std::initializer_list<std::array<const char*, 3>> rows /* IATA, AIRLINE, LOGO */)
{
    auto ds = std::make_unique<TClientDataSet>("cdsIcao");
    ds->AddFieldDef("IATA", TFieldType::String, 10);
    ds->AddFieldDef("AIRLINE", TFieldType::String, 50);
    ds->AddFieldDef("LOGO", TFieldType::String, 10);
    ds->AddFieldDef("DES_AIRLINE", TFieldType::String, 50);
    ds->CreateDataSet();
    ds->SetIndexFieldNames("AIRLINE");
    // Each row is appended, filled and posted on its own, so rows land in the table's "AIRLINE"
    // order.
    for (const auto& r : rows) {
        ds->Append();
        ds->FieldByName("IATA").SetAsString(r[0]);
        ds->FieldByName("AIRLINE").SetAsString(r[1]);
        ds->FieldByName("LOGO").SetAsString(r[2]);
        ds->Post();
    }
    return ds;
}

// Returns the result of the save so that callers can assert the file was written.
inline bool WriteBmp(const QString& path, QColor color, QSize size = {24, 8})
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    return img.save(path, "BMP");
}

#include <QDebug>
#include <ostream>

// gtest uses these to show a failing QString in quotes and a QColor by its colour name.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QColor& c, std::ostream* os) { *os << c.name().toStdString(); }
