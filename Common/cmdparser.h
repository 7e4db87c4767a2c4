#pragma once
// Cuts a command line into keys, values and positional arguments.
//
// Keys are introduced by "-" (or "--"); a key given in the key list with a leading "-" is a switch
// and takes no value. A key may be glued to its value ("-q90"). Text between double quotes is one
// argument. The results are lines of the forms "key=value", "-switch=" and "%N=argument", N
// counting the positional arguments from 1 (the first one, the program itself, is not kept).
// On this system paths begin with "/", so "/" never introduces a key.
#include "platform/rtl/exception.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace common {

class EInvalidParam : public platform::Exception {
public:
    using Exception::Exception;
};

class TCmdParser {
public:
    TCmdParser(const QString& Cmd, const QStringList& Keys);

    // Parses the command line. A dashed word that is neither a key nor a key glued to its value
    // raises EInvalidParam "Unknown param <word>" while nothing has been recorded yet; after that
    // it is taken as the rest of the previous value (the "-x" of "my-x").
    void Execute();

    const QStringList& Params() const { return FParams; }
    // The positional arguments met before the first key, the program itself being number 0.
    int UnknowParams = -1;

private:
    // The key as listed that Word names (ignoring case), or -1.
    int KeyIndex(QStringView Word) const;

    QString FCmd;
    QStringList FKeys;
    std::vector<bool> FSwitch;
    QStringList FParams;
};

} // namespace common
