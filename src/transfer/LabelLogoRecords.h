#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace kavrel::datastore {
class Recordset;
}

namespace kavrel::transfer {

class BuildContext;
class RecordSink;

/// Highest user label format the scale model takes (0: none).
int HighestLabelFormat(int scaleModel);
/// Highest user logo the scale model takes (0: none).
int HighestLogo(int scaleModel);
/// Logo code of a logo number: itself up to 10, plus 90 from 11 on.
int LogoCode(int logoNumber);

/// User label formats: per `D14` row above 20 and up to the model's highest format
/// one "4R" header record from layout "D14" and "H6" field records of its `D16`
/// fields, read from `ctx.dataDb`.
void OutputD14(datastore::Recordset& rs, BuildContext& ctx, RecordSink& sink,
    const QString& Tabelle = QStringLiteral("D14"), int Version = 1);

/// User logos: start record, directory, raster data of every logo from 11 to the
/// model's highest with a size, end record. Selects its rows from `ctx.dataDb`.
void OutputD20(BuildContext& ctx, RecordSink& sink);

/// The raster data records of one logo (`raster` from `LogoRaster`), numbered
/// from `recordNumber`, which is advanced past them.
QList<QByteArray> WriteLogo(const QByteArray& raster, const QByteArray& Header, int& recordNumber);

} // namespace kavrel::transfer
