#pragma once
// What the program tells about itself: its version and the maker's addresses that the help menu
// opens. One place for all of them, so a change of address is one edit.
#include <QString>
#include <QStringList>

namespace app {

inline const QString& ProductVersion() {
    static const QString version = QStringLiteral("0.1");
    return version;
}

// The maker's web site; a product's page is this + the application identifier + "/".
inline const QString& MakerWebSite() {
    static const QString address = QStringLiteral("https://www.brindleworks.example/");
    return address;
}

// The maker's support mailbox; the mail's subject names the product.
inline const QString& MakerSupportMail() {
    static const QString address = QStringLiteral("support@brindleworks.example");
    return address;
}

// The maker's page on the social network; a product's page is this + the application identifier.
inline const QString& MakerSocialPage() {
    static const QString address = QStringLiteral("https://social.example/brindleworks/");
    return address;
}

// The products (by application identifier) that have a page on the social network.
inline const QStringList& ProductsOnSocialNetwork() {
    static const QStringList products{QStringLiteral("BrindleworksPhotoPost")};
    return products;
}

} // namespace app
