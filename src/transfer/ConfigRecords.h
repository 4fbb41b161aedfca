#pragma once

#include <QByteArray>
#include <QString>

namespace kavrel::datastore {
class Recordset;
}

namespace kavrel::transfer {

class BuildContext;
class RecordSink;

/// Scale configuration "ZH", one record per `W500` row.
void OutputWAG(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("W500"), int Version = 1, int Gruppe = 0);
/// General settings "2L", one record of exactly 130 characters per `D45` row.
void OutputD45(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D45"), int Version = 1, int Gruppe = 0);
/// Date and time "KH": the key sequence that sets the scale's clock to `ctx.now()`.
QByteArray OutputS01(const BuildContext& ctx);
/// Typed key sequence "KB": `typedCodes` holds two digits per key. Empty when no
/// key was typed or the keys do not fit one record (at most 61).
QByteArray OutputKBS(const QString& typedCodes);
/// The sales data request: eleven characters ending with NUL, no line end.
QByteArray OutputX00();
/// The "Z01" request record.
QByteArray OutputZ01();

} // namespace kavrel::transfer
