#pragma once

#include <QString>

namespace kavrel::datastore {
class Recordset;
}

namespace kavrel::transfer {

class BuildContext;
class RecordSink;

/// The article records. Each builder walks `rs` from its first row to its end and
/// hands its records to `sink`; a row whose values do not fit their fields is
/// refused (reported, not written, its change flag kept).

/// Active articles of `D05`: per row one "L2", one "H3", three "H4" and one or more "X4".
void OutputD05(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D05"), int Version = 1, int Gruppe = 0);
/// Active articles of `D55` (scale model 3): the same with three name lines, five "H4"
/// records and "X4" filled with spaces.
void OutputD55(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D55"), int Version = 1, int Gruppe = 0);
/// Deleted articles of `D05`: one "L2" record with operation "B" per row.
void OutputD05L(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D05"), int Version = 1, int Gruppe = 0);
/// Ingredient lines "X2" of `D05` from layout "D05X" (LBS connection only).
void OutputD05X(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D05"), int Version = 1);
/// Ingredient text "XB" of `D05` from layout "D05Y" (LBS connection only).
void OutputD05Y(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D05"), int Version = 1);

/// Ingredient text in blocks of 24 units (48 characters): every character is
/// preceded by a space, "#" and the four characters after it are an ingredient code.
QString ConvIng(const QString& text);
/// The same in blocks of 112 units (224 characters).
QString ConvIng1(const QString& text);

} // namespace kavrel::transfer
