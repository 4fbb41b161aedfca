#include "datastore/DbError.h"

namespace kavrel::datastore {

DbException::DbException(int number, const QString& description)
    : std::runtime_error(description.toStdString())
    , m_number(number)
    , m_description(description)
{
}

} // namespace kavrel::datastore
