#include "platform/DataPacket.h"

#include <QFileInfo>

std::string PacketFullPath(const std::string& path) {
    return QFileInfo(QString::fromLocal8Bit(path.c_str())).absoluteFilePath().toLocal8Bit().toStdString();
}

TPacketTable ParseDataPacket(std::string_view, const std::string& fileName) {
    throw EDataPacketError("Table file reading is not available yet: " + fileName);
}

TPacketTable ReadDataPacketFile(const std::string& path) {
    throw EFOpenError("Cannot open file " + PacketFullPath(path));
}

std::string EncodeBinaryPacket(const TPacketTable&) { return {}; }
std::string EncodeXmlPacket(const TPacketTable&) { return {}; }

void WriteDataPacketFile(const std::string& path, const TPacketTable&) {
    throw EFOpenError("Cannot create file " + PacketFullPath(path));
}
