// Proxy addresses as host programs give them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vexo/net/proxy_address.h"

namespace {

TEST(ProxyAddress, Accepted) {
    struct Case {
        const char* text;
        int type;
        const char* host;
        unsigned port;
        bool creds;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"socks5://127.0.0.1:1080", PROXY_TYPE_SOCKS5, "127.0.0.1", 1080, false, "", ""},
        {"socks4://proxy.example:9050/", PROXY_TYPE_SOCKS4, "proxy.example", 9050, false, "", ""},
        {"socks5://alice:secret@gw:1", PROXY_TYPE_SOCKS5, "gw", 1, true, "alice", "secret"},
        {"socks5://alice@gw:65535", PROXY_TYPE_SOCKS5, "gw", 65535, true, "alice", ""},
        {"socks5://:@gw:2", PROXY_TYPE_SOCKS5, "gw", 2, true, "", ""},
        {"socks5://a%3Ab:p%40ss:w@rd%25@h:3", PROXY_TYPE_SOCKS5, "h", 3, true, "a:b", "p@ss:w@rd%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PROXY_ADDRESS_T a;
        ASSERT_EQ(ParseProxyAddress(c.text, &a), 1);
        EXPECT_EQ(a.proxyType, c.type);
        EXPECT_STREQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.hasCredentials != 0, c.creds);
        EXPECT_STREQ(a.userName, c.user);
        EXPECT_EQ(a.userNameLength, static_cast<int>(strlen(c.user)));
        EXPECT_STREQ(a.password, c.password);
        EXPECT_EQ(a.passwordLength, static_cast<int>(strlen(c.password)));
    }
}

TEST(ProxyAddress, Refused) {
    const std::string longest(255, 'x'), tooLong(256, 'x');
    const std::string cases[] = {
        "",
        "127.0.0.1:1080",
        "http://127.0.0.1:1080",
        "SOCKS5://h:1",
        "socks5://",
        "socks5://h",
        "socks5://h:",
        "socks5://h:0",
        "socks5://h:65536",
        "socks5://h:12a",
        "socks5://h:+80",
        "socks5://:1080",
        "socks5://[::1]:1080",
        "socks5://h/x:1080",
        "socks5://h:1080/path",
        "socks4://alice:pw@h:1080",
        "socks5://a%3:b@h:1",
        "socks5://a%zz@h:1",
        "socks5://a%@h:1",
        "socks5://" + tooLong + "@h:1",
        "socks5://u:" + tooLong + "@h:1",
        "socks5://" + tooLong + ":1",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        PROXY_ADDRESS_T a;
        std::memset(&a, 'z', sizeof a);
        EXPECT_EQ(ParseProxyAddress(text.c_str(), &a), 0);
        EXPECT_EQ(a.host[0], '\0');
        EXPECT_EQ(a.password[0], '\0');
        EXPECT_EQ(a.hasCredentials, 0);
    }
    PROXY_ADDRESS_T a;
    EXPECT_EQ(ParseProxyAddress(nullptr, &a), 0);
    EXPECT_EQ(ParseProxyAddress("socks5://h:1", nullptr), 0);

    // The longest fields still fit, escapes counted as one byte.
    std::string escaped;
    for (int i = 0; i < 255; ++i) {
        escaped += "%41";
    }
    std::string text = "socks5://" + longest + ":" + escaped + "@" + longest + ":1";
    ASSERT_EQ(ParseProxyAddress(text.c_str(), &a), 1);
    EXPECT_EQ(a.userNameLength, 255);
    EXPECT_EQ(a.passwordLength, 255);
    EXPECT_EQ(std::string(a.password), std::string(255, 'A'));
    EXPECT_EQ(std::string(a.host), longest);
}

TEST(ProxyAddress, ClearWipesTheSecret) {
    PROXY_ADDRESS_T a;
    ASSERT_EQ(ParseProxyAddress("socks5://alice:secret@h:1", &a), 1);
    ClearProxyAddress(&a);
    for (char c : a.password) {
        ASSERT_EQ(c, '\0');
    }
    EXPECT_EQ(a.passwordLength, 0);
    ClearProxyAddress(nullptr);
}

TEST(ProxyAddress, ConnectToRefusesBeforeConnecting) {
    PROXY_ADDRESS_T a;
    ASSERT_EQ(ParseProxyAddress("socks5://127.0.0.1:9", &a), 1);
    winSocketEx s;
    char text[512] = "untouched";
    EXPECT_EQ(ProxyConnectTo(nullptr, &a, "127.0.0.1", 80, text), PROXY_BAD_REQUEST);
    EXPECT_EQ(ProxyConnectTo(&s, nullptr, "127.0.0.1", 80, text), PROXY_BAD_REQUEST);
    EXPECT_EQ(ProxyConnectTo(&s, &a, "", 80, text), PROXY_BAD_REQUEST);
    EXPECT_EQ(ProxyConnectTo(&s, &a, "127.0.0.1", 0, text), PROXY_BAD_REQUEST);
    EXPECT_EQ(ProxyConnectTo(&s, &a, "127.0.0.1", 70000, text), PROXY_BAD_REQUEST);
    EXPECT_STREQ(text, "untouched");
}

}  // namespace
