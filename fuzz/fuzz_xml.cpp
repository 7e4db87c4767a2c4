// Reads arbitrary bytes as an XML settings text: parses them into a tree, reads every value of
// every key through a settings store on that tree, writes the tree back and parses the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtGlobal>

#include "Common/xmlini.h"
#include "Common/xmlparser.h"

namespace {

void ReadValues(common::TXMLIni& ini, common::TxmlNode* key, int depth) {
    using namespace common;
    ini.SetKeyNode(TXMLNodeWrap::Wrap(key));
    const QString path = QString::fromUtf8(key->GetPath());
    try {
        ini.FindKey(path);
        ini.SetKeyNode(TXMLNodeWrap::Wrap(key));
        if (const TStrAttrHash* attrs = key->Attributes()) {
            for (int i = 0; i < attrs->Count(); ++i) {
                const QString name = QString::fromUtf8(attrs->GetItem(i).Name);
                ini.ReadString(name, QString());
                ini.ReadInteger(name, 0);
                ini.ReadBool(name, false);
                ini.ReadRect(name, {});
                ini.ReadPoint(name, {});
                ini.ReadOrdValue(name, QStringLiteral("a,b;c"), -1);
                key->GetValueDate(attrs->GetItem(i).Name);
                key->GetEnumValue(attrs->GetItem(i).Name, QStringLiteral("a,b,c"), 0);
                key->GetValueBool(attrs->GetItem(i).Name);
            }
        }
        ini.ReadList(QString::fromUtf8(key->Name()));
        ini.GetKeyNode()->GetValue();
    } catch (const platform::Exception&) {
        // values asked of the root: the store refuses them
    }
    if (depth < 4) {
        for (TxmlNode* child : *key) ReadValues(ini, child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;

    common::TxmlParser parser;
    parser.LoadFromBytes(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    std::unique_ptr<common::TxmlNode> root = parser.TakeRoot();
    {
        common::TXMLIni ini(root.get());
        ReadValues(ini, root.get(), 0);
    }
    const QByteArray written = root->SaveToBytes({}, common::kFileWriteOptions);

    // What the writer produced is a whole document again (its values need not read back the
    // same: texts are trimmed once, and an element's text before its children is overwritten).
    common::TxmlParser again;
    again.LoadFromBytes(written);
    if (again.Damaged()) abort();
    return 0;
}
