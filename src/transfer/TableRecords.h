#pragma once

#include <QString>

namespace kavrel::datastore {
class Recordset;
}

namespace kavrel::transfer {

class BuildContext;
class RecordSink;

/// Records of the master tables other than articles, label formats and logos.
/// Each walks `rs` from its first row to its end; rows whose values do not fit
/// their fields are refused and reported, the others are written.

void OutputD01(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D01"), int Version = 1);
void OutputD02(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D02"), int Version = 1);
/// Layout "D03" (`Tabelle`): rows 1-8 in the first record, the rest in the second.
void OutputD03(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D03"), int Version = 1);
void OutputD12(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D12"), int Version = 1);
void OutputD13(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D13"), int Version = 1);
/// Layout "D15" (`Tabelle`): rows 1-5 in the first record, the rest in the second.
void OutputD15(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D15"), int Version = 1);
void OutputD17(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D17"), int Version = 0);
void OutputD21(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D21"), int Version = 1);
void OutputD22(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D22"), int Version = 1);
void OutputD24(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D24"), int Version = 1);
void OutputD25(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D25"), int Version = 1);
void OutputD26(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D26"), int Version = 1);
/// `D30` with `Version` 0 (operation "R"), `D31` with `Version` 1 (operation "C").
void OutputD30(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D30"), int Version = 0);
void OutputD99(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D99"), int Version = 1);

} // namespace kavrel::transfer
