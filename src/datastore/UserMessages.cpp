/*
 * Keeps one process-wide message handler and one text lookup, each a function-local static created
 * on first use. MessageText and ShowMessage use whichever is installed and fall back to the given
 * text or standard error otherwise.
 */
#include "datastore/UserMessages.h"

#include <cstdio>

namespace kavrel::datastore {

namespace {
    MessageHandler& handler()
    {
        static MessageHandler h;
        return h;
    }
    TextLookup& lookup()
    {
        static TextLookup l;
        return l;
    }
} // namespace

void SetTextLookup(TextLookup l)
{
    lookup() = std::move(l);
}

QString MessageText(int number, const QString& fallback)
{
    return lookup() ? lookup()(number) : fallback;
}

void SetMessageHandler(MessageHandler h)
{
    handler() = std::move(h);
}

void ShowMessage(MessageIcon icon, const QString& title, const QString& text)
{
    if (handler()) {
        handler()(icon, title, text);
        return;
    }
    // Without a handler only the title and text reach standard error; the icon is dropped.
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    Q_UNUSED(icon);
}

} // namespace kavrel::datastore
