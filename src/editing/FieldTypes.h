#pragma once

namespace kavrel::editing {

/// The field type codes of the `field` table's `type` column, as the record
/// editor and the browser read them. The values are the stored codes, so they
/// compare with the plain integers read from the database.
struct FieldType
{
    enum : int {
        Number = 0, ///< number box, the stored value
        Text = 1, ///< text box, trailing blanks removed
        TableListText = 2, ///< list filled from a table; writes the entry's text
        FixedList = 3, ///< list of fixed value;text pairs
        CheckBox = 4, ///< 0 or 1
        FlagNumber = 5, ///< shows the row's flag text, writes its value
        RichText = 6, ///< multi-line text
        NumericText = 9, ///< text box written as a number
        Decimal = 11, ///< "#0.00"
        UpperText = 12, ///< typed letters become capitals
        KeyText13 = 13, ///< a text key part (no control of its own)
        TableListNumber = 15, ///< list filled from a table; writes the leading number
        KeyText16 = 16, ///< a text key part (no control of its own)
        Thousandths = 18, ///< value ÷ 1000, "#0.000"
        FlagCheckList = 21, ///< ticked entries from the flag texts, as bits
        Number23 = 23, ///< as Number
        QueryCheckList = 24, ///< ticked entries from a query, as bits
        Time = 25, ///< "HH:mm"
        Date = 26, ///< short date
        VatCheckList = 27, ///< ticked VAT rates, as bits
        TextOfNumber = 28, ///< shows the numbered text whose number is stored; not written
        CentredText = 29, ///< written centred within the length
        Hundredths = 32, ///< value ÷ 100, "#0.00"
        Millionths = 36, ///< value ÷ 1000000, "#0.000000"
        Digits14 = 37, ///< written as 14 digits with leading zeros
        TenThousandths = 38, ///< value ÷ 10000, "#0.000"
        Number45 = 45, ///< as Number
        Picture = 101, ///< the stored logo; not written
        Decimal111 = 111, ///< as Decimal
    };
};

} // namespace kavrel::editing
