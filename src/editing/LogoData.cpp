/*
 * Checks the bytes of a bitmap file for use as a logo, turns a stored logo value back into bytes,
 * reads and writes logo records of `D20` and looks for an image editor program. CheckLogoBytes
 * reads the little-endian header fields through le16 and le32 and refuses unreadable files before
 * it judges width, height and bit depth. CheckLogoBitmap wraps that result as
 * "status;width;height" text, and LogoStatusText maps a status to a text number. StoreLogo and
 * ReadStoredLogo find the record by `F1`, and ReadStoredLogo passes `f4` through StoredLogoBytes
 * so that a text-typed value also comes back as bytes.
 */
#include "editing/LogoData.h"

#include "datastore/Recordset.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace kavrel::editing {

using datastore::RecordsetType;

namespace {

    constexpr int MaxLogoWidth = 832;

    quint32 le16(const QByteArray& b, int offset)
    {
        // Two bytes, low byte first; callers only use offsets that the size checks in
        // CheckLogoBytes have already covered.
        return quint32(quint8(b.at(offset))) | (quint32(quint8(b.at(offset + 1))) << 8);
    }

    quint32 le32(const QByteArray& b, int offset)
    {
        // Two 16-bit halves, low half first: bytes 01 02 03 04 give 0x04030201.
        return le16(b, offset) | (le16(b, offset + 2) << 16);
    }

} // namespace

LogoCheck CheckLogoBytes(const QByteArray& file)
{
    LogoCheck check;
    if (file.size() < 2 || file.at(0) != 'B' || file.at(1) != 'M') {
        check.status = LogoStatus::NotABitmap;
        return check;
    }
    // file header (14 bytes) and at least the core of an information header
    if (file.size() < 30) {
        check.status = LogoStatus::CutShort;
        return check;
    }
    check.width = int(le16(file, 18));
    check.height = int(le16(file, 22));
    const int bitsPerPixel = quint8(file.at(28));

    // the headers and every pixel row must be there before the picture is judged
    const quint32 infoSize = le32(file, 14);
    const quint32 pixelOffset = le32(file, 10);
    // A width above 0x7fffffff is taken as 0, so the stride below cannot turn negative.
    const qint64 width = qint64(le32(file, 18) > 0x7fffffff ? 0 : le32(file, 18));
    // The stored height is signed, and a negative height still has that many rows, so only its
    // absolute value counts.
    const qint64 rawHeight = qint32(le32(file, 22));
    const qint64 rows = rawHeight < 0 ? -rawHeight : rawHeight;
    // Pixel rows are padded to whole 4-byte words: 832 dots at 1 bit give (832 + 31) / 32 = 26
    // words, that is 104 bytes a row.
    const qint64 stride = ((width * bitsPerPixel + 31) / 32) * 4;
    if (infoSize < 12 || file.size() < qint64(14 + infoSize) || pixelOffset < 14 + infoSize
        || qint64(file.size()) < qint64(pixelOffset) + stride * rows) {
        check.status = LogoStatus::CutShort;
        return check;
    }

    // The order decides the reported status: a file that is too wide and also not 1 bit deep
    // reports TooWide.
    if (check.width > MaxLogoWidth) {
        check.status = LogoStatus::TooWide;
    } else if (check.height % 8 != 0) {
        check.status = LogoStatus::HeightNotMultipleOf8;
    } else if (check.width % 8 != 0) {
        check.status = LogoStatus::WidthNotMultipleOf8;
    } else if (bitsPerPixel == 1) {
        check.status = LogoStatus::Acceptable;
    } else {
        check.status = LogoStatus::NotBlackAndWhite;
    }
    return check;
}

QString CheckLogoBitmap(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const LogoCheck check = CheckLogoBytes(file.readAll());
    // NotABitmap and CutShort are the negative statuses; they give "" just as an unopened file
    // does.
    if (int(check.status) < 0) {
        return QString();
    }
    // For example "1;832;240" for an acceptable 832 × 240 logo.
    return QStringLiteral("%1;%2;%3").arg(int(check.status)).arg(check.width).arg(check.height);
}

int LogoStatusText(LogoStatus status)
{
    switch (status) {
    case LogoStatus::Acceptable:
        return 0;
    case LogoStatus::NotBlackAndWhite:
        return 2298;
    case LogoStatus::WidthNotMultipleOf8:
        return 1127;
    case LogoStatus::HeightNotMultipleOf8:
        return 1125;
    case LogoStatus::TooWide:
        return 1126;
    case LogoStatus::NotABitmap:
    case LogoStatus::CutShort:
        return 4987;
    }
    return 4987;
}

QByteArray StoredLogoBytes(const QVariant& stored)
{
    if (stored.isNull() || !stored.isValid()) {
        return {};
    }
    if (stored.typeId() == QMetaType::QByteArray) {
        return stored.toByteArray();
    }
    const QString text = stored.toString();
    QByteArray bytes;
    bytes.reserve(text.size());
    // Each character keeps only its low 8 bits, so a character above 0xFF loses its high byte.
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
    }
    return bytes;
}

bool StoreLogo(datastore::Database& data, qint64 number, const QByteArray& file, int width, int height,
    const QString& fileName)
{
    // Opened as a dynaset because the found row is edited in place; a missing record returns false
    // and nothing is added.
    auto rs = data.openRecordset(
        QStringLiteral("select * from D20 where F1=?"), RecordsetType::Dynaset, { number });
    if (rs->eof()) {
        return false;
    }
    rs->edit();
    // A null `fileName` leaves `f3` as it is, while an empty but non-null name writes an empty
    // text.
    if (!fileName.isNull()) {
        rs->setValue(QStringLiteral("f3"), fileName);
    }
    rs->setValue(QStringLiteral("f4"), file);
    rs->setValue(QStringLiteral("f5"), width);
    rs->setValue(QStringLiteral("f6"), height);
    rs->update();
    return true;
}

QByteArray ReadStoredLogo(datastore::Database& data, qint64 number)
{
    auto rs = data.openRecordset(
        QStringLiteral("select * from D20 where F1=?"), RecordsetType::Snapshot, { number });
    if (rs->eof()) {
        return {};
    }
    return StoredLogoBytes(rs->value(QStringLiteral("f4")));
}

QStringList ImageEditorCommand()
{
    const QString configured
        = QProcessEnvironment::systemEnvironment().value(QStringLiteral("KAVREL_IMAGE_EDITOR"));
    if (!configured.trimmed().isEmpty()) {
        // splitCommand keeps quoted parts together, so the variable may carry a program path with
        // blanks and its arguments.
        return QProcess::splitCommand(configured);
    }
    // The first program found on the search path wins, in this order.
    for (const char* program : { "kolourpaint", "pinta", "mtpaint", "gimp", "drawing", "krita" }) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(program));
        if (!path.isEmpty()) {
            return { path };
        }
    }
    return {};
}

} // namespace kavrel::editing
