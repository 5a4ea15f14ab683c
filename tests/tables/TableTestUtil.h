/*
 * Whole-file helpers over QFile for table tests; ReadBytes gives an empty string when the file
 * cannot be opened.
 */
#pragma once
#include <QFile>
#include <QString>

#include <string>

inline std::string ReadBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}
