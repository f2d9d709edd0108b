// SOCKS 4 and SOCKS 5 (user name and password) client exchanges of winSocketEx.
// Everything here blocks on the caller's thread over the object's own socket. Replies
// are always read to their full length, however they are split on the network, so the
// stream that follows them stays aligned. Credentials go on the wire and nowhere else:
// nothing here traces, and the buffer that carried them is wiped.
#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "vexo/net/winsocket.h"

namespace {

constexpr uint8_t kSocks4Version = 4;
constexpr uint8_t kSocks5Version = 5;
constexpr uint8_t kCommandConnect = 1;
constexpr uint8_t kCommandBind = 2;
constexpr uint8_t kAddressIPv4 = 1;
constexpr uint8_t kAddressDomain = 3;
constexpr uint8_t kAddressIPv6 = 4;
constexpr uint8_t kMethodNone = 0x00;
constexpr uint8_t kMethodUserPass = 0x02;
constexpr uint8_t kMethodNoneAcceptable = 0xFF;
constexpr uint8_t kUserPassVersion = 1;
constexpr uint8_t kSocks4Granted = 90;
constexpr int kSocks4CommandLength = 9;
constexpr int kSocks5CommandLength = 10;
constexpr int kMaxCredentialLength = 255;  // one length byte on the wire
constexpr int kReplyTextSize = 512;

const char kUnrecognized[] = "Unrecognized response.";

const char* Socks4Text(uint8_t code) {
    switch (code) {
        case 90:
            return "Operation successful.";
        case 91:
            return "Request failed.";
        case 92:
            return "No identd found.";
        case 93:
            return "Identd does not match.";
        default:
            return kUnrecognized;
    }
}

const char* Socks5Text(uint8_t code) {
    static const char* const kTexts[] = {
        "Action succeeded.",       "A general failure occurred.", "Connection not allowed.",
        "Network is unreachable.", "Host is unreachable.",        "Connection is refused.",
        "TTL has expired.",        "Command not supported.",      "Address type not supported.",
    };
    return code < sizeof kTexts / sizeof kTexts[0] ? kTexts[code] : kUnrecognized;
}

// Clears the whole text field, then copies a terminated text into it.
void SetText(char* field, const char* text) {
    std::memset(field, 0, kReplyTextSize);
    std::memcpy(field, text, strnlen(text, kReplyTextSize - 1));
}

// One credential: a byte count the wire can carry, and bytes to back it.
bool CredentialFits(const char* bytes, int length) {
    return length >= 0 && length <= kMaxCredentialLength && (length == 0 || bytes != nullptr);
}

bool CredentialsFit(const tagSOCKS5AUTHSTRUCT& c) {
    return CredentialFits(c.userName, c.userNameLength) &&
           CredentialFits(c.password, c.passwordLength);
}

// Credentials that can answer a proxy asking for them: allowed by the caller's flag and
// carrying a user name (the sub-negotiation needs at least one byte of it).
bool CredentialsUsable(uint8_t present, const tagSOCKS5AUTHSTRUCT& c) {
    return present != 0 && c.userName != nullptr && c.userNameLength > 0 && CredentialsFit(c);
}

// The methods a request offers: no authentication always, and user name and password
// when the caller allows its credentials to be used.
void BuildOffer(uint8_t credentialsPresent, tagSOCKS5VMSTRUCT* offer) {
    std::memset(offer, 0, sizeof *offer);
    offer->version = kSocks5Version;
    offer->methods[offer->methodCount++] = kMethodNone;
    if (credentialsPresent != 0) {
        offer->methods[offer->methodCount++] = kMethodUserPass;
    }
}

long long NowMs();

// Reads `size` bytes; within what is left of the exchange's time limit, if it has one.
bool ReceiveAll(winSocketEx& s, void* buffer, int size) {
    if (s.proxyDeadlineMs != 0) {
        const long long left = s.proxyDeadlineMs - NowMs();
        if (left <= 0 ||
            s.set_RecvTimeout(int(std::min<long long>(left, INT_MAX))) != WSOCK_SUCCESS)
            return false;
    }
    int r = s.Receive(static_cast<char*>(buffer), size);
    return r != WSOCK_FAILED && r != WSOCK_BADARG;
}

// Reads and drops `count` bytes of a reply.
bool Skip(winSocketEx& s, int count) {
    uint8_t scratch[255];
    while (count > 0) {
        int n = count < static_cast<int>(sizeof scratch) ? count : static_cast<int>(sizeof scratch);
        if (!ReceiveAll(s, scratch, n)) {
            return false;
        }
        count -= n;
    }
    return true;
}

// What the SOCKS 5 method offer, and the authentication the proxy may ask for, came to.
enum class Negotiation {
    kReady,            // the request may be sent
    kIoFailed,         // a send or receive failed
    kNoMethod,         // the proxy accepted none of the offered methods (FF)
    kOtherMethod,      // the proxy chose a method that was not offered
    kNeedCredentials,  // user name and password wanted, none usable
    kAuthFailed,       // the proxy refused the credentials
};

// Offers the methods the request allows and authenticates when the proxy asks for it.
Negotiation Negotiate(winSocketEx& s, uint8_t hasCredentials, tagSOCKS5AUTHSTRUCT* credentials) {
    tagSOCKS5VMSTRUCT offer;
    BuildOffer(hasCredentials, &offer);
    switch (s.Socks5MethodSelect(&offer)) {
        case SOCKS5_METHOD_IO_FAILED:
            return Negotiation::kIoFailed;
        case SOCKS5_METHOD_NONE_ACCEPTABLE:
            return Negotiation::kNoMethod;
        case SOCKS5_METHOD_OTHER:
            return Negotiation::kOtherMethod;
        case SOCKS5_METHOD_USERPASS:
            break;
        default:
            return Negotiation::kReady;
    }
    if (!CredentialsUsable(hasCredentials, *credentials)) {
        return Negotiation::kNeedCredentials;
    }
    switch (s.Socks5DoAuthentication(credentials)) {
        case SOCKS5_AUTH_OK:
            return Negotiation::kReady;
        case SOCKS5_AUTH_IO_FAILED:
            return Negotiation::kIoFailed;
        default:
            return Negotiation::kAuthFailed;
    }
}

bool HostGiven(const char* host) {
    return host != nullptr && host[0] != '\0';
}

int Socks5ConnectResult(uint8_t code) {
    switch (code) {
        case 0:
            return PROXY_CONNECTED;
        case 1:
            return PROXY_GENERAL_FAILURE;
        case 2:
            return PROXY_NOT_ALLOWED;
        case 3:
            return PROXY_CONNECT_FAILED;
        case 4:
            return PROXY_HOST_UNREACHABLE;
        case 5:
            return PROXY_CONN_REFUSED;
        case 6:
            return PROXY_TTL_EXPIRED;
        case 7:
            return PROXY_CMD_NOT_SUPPORTED;
        case 8:
            return PROXY_ATYPE_NOT_SUPPORTED;
        default:
            return PROXY_UNKNOWN_REPLY;
    }
}

int Socks4ConnectResult(uint8_t code) {
    switch (code) {
        case 90:
            return PROXY_CONNECTED;
        case 91:
            return PROXY_IO_FAILED;
        case 92:
            return PROXY_NO_IDENTD;
        case 93:
            return PROXY_IDENTD_MISMATCH;
        default:
            return PROXY_UNKNOWN_REPLY;
    }
}

// Results of the SOCKS 5 bind; the reply code itself is returned for a refusal.
constexpr int kBind5NoMethod = 0;
constexpr int kBind5ConnectFailed = 1;
constexpr int kBind5IoFailed = 2;
constexpr int kBind5BadRequest = 3;
constexpr int kBind5OtherMethod = 4;
constexpr int kBind5NeedCredentials = 5;
constexpr int kBind5AuthFailed = 6;
// Reply code 7 (command not supported) would read as success: it is reported as the
// connect result for that code instead.
constexpr int kBind5CommandNotSupported = PROXY_CMD_NOT_SUPPORTED;

constexpr int kBind4ConnectFailed = 1;
constexpr int kBind4Refused = 0;

}  // namespace

int winSocketEx::SendSocks4Command(tagSOCKS4COMMAND* command) {
    if (command == nullptr || command->length <= 0 || command->length > kSocks4CommandLength) {
        return 0;
    }
    char wire[kSocks4CommandLength];
    wire[0] = static_cast<char>(command->version);
    wire[1] = static_cast<char>(command->command);
    std::memcpy(wire + 2, &command->destPort, 2);
    std::memcpy(wire + 4, &command->destAddress, 4);
    wire[8] = 0;  // empty user id
    return Send(wire, command->length) == WSOCK_SUCCESS ? 1 : 0;
}

int winSocketEx::SendSocks5Command(tagSOCKS5COMMAND* command) {
    if (command == nullptr || command->length <= 0 || command->length > kSocks5CommandLength) {
        return 0;
    }
    char wire[kSocks5CommandLength];
    wire[0] = static_cast<char>(command->version);
    wire[1] = static_cast<char>(command->command);
    wire[2] = static_cast<char>(command->reserved);
    wire[3] = static_cast<char>(command->addressType);
    std::memcpy(wire + 4, &command->destAddress, 4);
    std::memcpy(wire + 8, &command->destPort, 2);
    return Send(wire, command->length) == WSOCK_SUCCESS ? 1 : 0;
}

int winSocketEx::RecvSocks4Reply(tagSOCKS4REPLY* reply) {
    if (reply == nullptr) {
        return 0;
    }
    uint8_t wire[8];
    if (!ReceiveAll(*this, wire, sizeof wire)) {
        return 0;
    }
    reply->version = wire[0];
    reply->code = wire[1];
    std::memcpy(&reply->port, wire + 2, 2);
    std::memcpy(&reply->address, wire + 4, 4);
    SetText(reply->replyText, Socks4Text(reply->code));
    return 1;
}

// The reply's length follows its address type. A domain or IPv6 address is read and
// dropped (the record holds an IPv4 address only, left 0), so that the data after the
// reply starts where it should. An unknown address type is read as the IPv4 form.
int winSocketEx::RecvSocks5Reply(tagSOCKS5REPLY* reply) {
    if (reply == nullptr) {
        return 0;
    }
    uint8_t head[4];
    if (!ReceiveAll(*this, head, sizeof head)) {
        return 0;
    }
    reply->version = head[0];
    reply->code = head[1];
    reply->reserved = head[2];
    reply->addressType = head[3];
    reply->address = 0;
    if (head[3] == kAddressDomain) {
        uint8_t length = 0;
        if (!ReceiveAll(*this, &length, 1) || !Skip(*this, length)) {
            return 0;
        }
    } else if (head[3] == kAddressIPv6) {
        if (!Skip(*this, 16)) {
            return 0;
        }
    } else if (!ReceiveAll(*this, &reply->address, 4)) {
        return 0;
    }
    if (!ReceiveAll(*this, &reply->port, 2)) {
        return 0;
    }
    SetText(reply->replyText, Socks5Text(reply->code));
    return 1;
}

int winSocketEx::Socks5MethodSelect(tagSOCKS5VMSTRUCT* offer) {
    if (offer == nullptr) {
        return SOCKS5_METHOD_IO_FAILED;
    }
    char wire[2 + 255];
    wire[0] = static_cast<char>(offer->version);
    wire[1] = static_cast<char>(offer->methodCount);
    std::memcpy(wire + 2, offer->methods, offer->methodCount);
    uint8_t answer[2];
    if (Send(wire, 2 + offer->methodCount) != WSOCK_SUCCESS || !ReceiveAll(*this, answer, 2)) {
        return SOCKS5_METHOD_IO_FAILED;
    }
    switch (answer[1]) {
        case kMethodNone:
            return SOCKS5_METHOD_NO_AUTH;
        case kMethodUserPass:
            return SOCKS5_METHOD_USERPASS;
        case kMethodNoneAcceptable:
            return SOCKS5_METHOD_NONE_ACCEPTABLE;
        default:
            return SOCKS5_METHOD_OTHER;
    }
}

int winSocketEx::Socks5DoAuthentication(tagSOCKS5AUTHSTRUCT* credentials) {
    if (credentials == nullptr) {
        return SOCKS5_AUTH_NO_RECORD;
    }
    // A length the single wire byte cannot carry is refused, never cut short.
    if (!CredentialsFit(*credentials)) {
        return SOCKS5_AUTH_REFUSED;
    }
    const int userLength = credentials->userNameLength;
    const int passLength = credentials->passwordLength;
    char wire[3 + 2 * kMaxCredentialLength];
    wire[0] = static_cast<char>(kUserPassVersion);
    wire[1] = static_cast<char>(userLength);
    if (userLength > 0) {
        std::memcpy(wire + 2, credentials->userName, userLength);
    }
    wire[2 + userLength] = static_cast<char>(passLength);
    if (passLength > 0) {
        std::memcpy(wire + 3 + userLength, credentials->password, passLength);
    }
    const int sent = Send(wire, 3 + userLength + passLength);
    explicit_bzero(wire, sizeof wire);
    uint8_t answer[2];
    if (sent != WSOCK_SUCCESS || !ReceiveAll(*this, answer, 2)) {
        return SOCKS5_AUTH_IO_FAILED;
    }
    return answer[1] == 0 ? SOCKS5_AUTH_OK : SOCKS5_AUTH_REFUSED;
}

namespace {

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Puts the socket's time limit on the exchange under way and lifts it again afterwards.
class HandshakeLimit {
  public:
    explicit HandshakeLimit(winSocketEx& s) : s_(s) {
        if (s.proxyTimeoutMs != 0)
            s.proxyDeadlineMs = NowMs() + s.proxyTimeoutMs;
    }
    ~HandshakeLimit() {
        if (s_.proxyDeadlineMs != 0)
            s_.set_RecvTimeout(0);
        s_.proxyDeadlineMs = 0;
    }
    bool Expired() const { return s_.proxyDeadlineMs != 0 && NowMs() >= s_.proxyDeadlineMs; }

  private:
    winSocketEx& s_;
};

// The exchange of a connect request over a socket connected to the proxy.
int ConnectExchange(winSocketEx& s, tagPROXYCONNECTSTRUCT* request) {
    if (request->proxyType == PROXY_TYPE_SOCKS4) {
        tagSOCKS4COMMAND command{kSocks4Version, kCommandConnect, request->destPort,
                                 request->destAddress, kSocks4CommandLength};
        tagSOCKS4REPLY reply{};
        if (s.SendSocks4Command(&command) == 0 || s.RecvSocks4Reply(&reply) == 0) {
            return PROXY_IO_FAILED;
        }
        SetText(request->replyText, reply.replyText);
        return Socks4ConnectResult(reply.code);
    }

    switch (Negotiate(s, request->hasCredentials, &request->credentials)) {
        case Negotiation::kReady:
            break;
        case Negotiation::kIoFailed:
        case Negotiation::kNoMethod:
            return PROXY_IO_FAILED;
        case Negotiation::kOtherMethod:
            return PROXY_BAD_METHOD;
        case Negotiation::kNeedCredentials:
            return PROXY_NEED_CREDENTIALS;
        case Negotiation::kAuthFailed:
            return PROXY_AUTH_FAILED;
    }

    tagSOCKS5COMMAND command{kSocks5Version,      kCommandConnect,      0,
                             kAddressIPv4,        request->destAddress, request->destPort,
                             kSocks5CommandLength};
    tagSOCKS5REPLY reply{};
    if (s.SendSocks5Command(&command) == 0 || s.RecvSocks5Reply(&reply) == 0) {
        return PROXY_IO_FAILED;
    }
    SetText(request->replyText, reply.replyText);
    return Socks5ConnectResult(reply.code);
}

}  // namespace

int winSocketEx::ProxyConnect(tagPROXYCONNECTSTRUCT* request) {
    // Every refusal of the request itself comes before any connection: an unknown proxy
    // type is never taken as leave to connect to the destination directly.
    if (request == nullptr || !HostGiven(request->proxyHost) || request->proxyPort == 0 ||
        request->destPort == 0 ||
        (request->proxyType != PROXY_TYPE_SOCKS5 && request->proxyType != PROXY_TYPE_SOCKS4) ||
        (request->hasCredentials != 0 && !CredentialsFit(request->credentials))) {
        return PROXY_BAD_REQUEST;
    }
    if (Connect(request->proxyHost, request->proxyPort) != WSOCK_SUCCESS) {
        return PROXY_CONNECT_FAILED;
    }
    HandshakeLimit limit(*this);
    const int result = ConnectExchange(*this, request);
    return result == PROXY_IO_FAILED && limit.Expired() ? PROXY_TIMED_OUT : result;
}

int winSocketEx::PrepareBind(tagPROXYBINDSTRUCT* request) {
    if (request == nullptr) {
        return -1;
    }
    if (request->proxyType == PROXY_TYPE_SOCKS5) {
        return DoSocks5Bind(request);
    }
    if (request->proxyType == PROXY_TYPE_SOCKS4) {
        return DoSocks4Bind(request);
    }
    return -1;
}

int winSocketEx::DoSocks4Bind(tagPROXYBINDSTRUCT* request) {
    if (request == nullptr || !HostGiven(request->proxyHost) || request->proxyPort <= 0 ||
        Connect(request->proxyHost, static_cast<unsigned>(request->proxyPort)) != WSOCK_SUCCESS) {
        return kBind4ConnectFailed;
    }
    tagSOCKS4COMMAND command{kSocks4Version, kCommandBind, request->destPort, request->destAddress,
                             kSocks4CommandLength};
    tagSOCKS4REPLY reply{};
    if (SendSocks4Command(&command) == 0 || RecvSocks4Reply(&reply) == 0 ||
        reply.code != kSocks4Granted) {
        return kBind4Refused;
    }
    request->boundPort = ntohs(reply.port);
    return PROXY_BIND_OK;
}

int winSocketEx::DoSocks5Bind(tagPROXYBINDSTRUCT* request) {
    if (request == nullptr || request->proxyPort <= 0 || request->destPort == 0 ||
        !HostGiven(request->proxyHost) || request->destAddress == 0 ||
        (request->proxyType != PROXY_TYPE_SOCKS5 && request->proxyType != PROXY_TYPE_SOCKS4) ||
        (request->hasCredentials != 0 && !CredentialsFit(request->credentials))) {
        return kBind5BadRequest;
    }
    if (Connect(request->proxyHost, static_cast<unsigned>(request->proxyPort)) != WSOCK_SUCCESS) {
        return kBind5ConnectFailed;
    }
    switch (Negotiate(*this, request->hasCredentials, &request->credentials)) {
        case Negotiation::kReady:
            break;
        case Negotiation::kIoFailed:
            return kBind5IoFailed;
        case Negotiation::kNoMethod:
            return kBind5NoMethod;
        case Negotiation::kOtherMethod:
            return kBind5OtherMethod;
        case Negotiation::kNeedCredentials:
            return kBind5NeedCredentials;
        case Negotiation::kAuthFailed:
            return kBind5AuthFailed;
    }
    tagSOCKS5COMMAND command{kSocks5Version,      kCommandBind,         0,
                             kAddressIPv4,        request->destAddress, request->destPort,
                             kSocks5CommandLength};
    tagSOCKS5REPLY reply{};
    if (SendSocks5Command(&command) == 0 || RecvSocks5Reply(&reply) == 0) {
        return kBind5IoFailed;
    }
    if (reply.code != 0) {
        return reply.code == 7 ? kBind5CommandNotSupported : reply.code;
    }
    request->boundPort = ntohs(reply.port);
    return PROXY_BIND_OK;
}

int winSocketEx::PostBind(int type) {
    // Without its own descriptor the wait would be on whatever connection now has the
    // number.
    if ((type != PROXY_TYPE_SOCKS5 && type != PROXY_TYPE_SOCKS4) || !HoldsHandle()) {
        return 0;
    }
    // The second reply comes when the expected peer connects to the proxy, which may
    // take any time: the wait has no limit.
    pollfd p{static_cast<int>(socketHandle), POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        return 0;
    }
    if (type == PROXY_TYPE_SOCKS4) {
        tagSOCKS4REPLY reply{};
        return RecvSocks4Reply(&reply) != 0 && reply.code == kSocks4Granted ? 1 : 0;
    }
    tagSOCKS5REPLY reply{};
    return RecvSocks5Reply(&reply) != 0 && reply.code == 0 ? 1 : 0;
}
