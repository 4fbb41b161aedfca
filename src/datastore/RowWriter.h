#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kavrel::datastore {

/// A prepared insert or update for bulk writes (sales intake, import): values are
/// set by position in their stored form (integers, numbers, text; dates as the
/// engine stores them), with no QVariant per value, and the statement runs once
/// per row.
///
/// Every engine backend provides its own writer behind this interface (SQLite binds
/// its native statement; the QtSql form serves any other driver). The writer stops
/// working (3420) when its database closes.
class RowWriter
{
public:
    virtual ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    /// Parameters of the statement.
    virtual int parameterCount() const = 0;

    virtual void setNull(int parameter) = 0;
    virtual void setInteger(int parameter, qint64 value) = 0;
    virtual void setReal(int parameter, double value) = 0;
    virtual void setText(int parameter, QStringView value) = 0;
    /// Text already in UTF-8 (ASCII included).
    virtual void setUtf8(int parameter, QByteArrayView value) = 0;

    /// Runs the statement with the values set; every value is null again afterwards.
    /// Returns the rows changed.
    virtual int execute() = 0;

    /// Runs the statement with the values set as `execute` does, but the engine
    /// may keep the row and send it with the next ones (the server does, which
    /// saves a round trip per row); a failure then shows at a later call or at
    /// `flush`. Call `flush` before any other statement on the database and before
    /// the writer goes.
    virtual void queue() { execute(); }
    /// Sends the rows kept by `queue` and throws the first failure among them.
    virtual void flush() { }

protected:
    RowWriter() = default;
};

} // namespace kavrel::datastore
