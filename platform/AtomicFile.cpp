#include "platform/AtomicFile.h"

#include <QFile>
#include <QSaveFile>

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* reason)
{
    QSaveFile file(QFile::decodeName(path.c_str()));
    auto fail = [&]() {
        if (reason)
            *reason = file.errorString().toStdString();
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size)
        return fail();
    // QSaveFile buffers: a write that fails only when the buffer is flushed (disk
    // full, file size limit) would otherwise still be committed as a success.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail();
    if (!file.commit()) {
        if (reason)
            *reason = file.errorString().toStdString();
        return false;
    }
    return true;
}
