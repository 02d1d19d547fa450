/*
 * Runs a GET exchange over a plain connection and follows redirects. Get loops through
 * PrepareRequest, ConnectForRequest, SendRequestHead, ReadResponseHead and Decide. Decide either
 * reads the body into the caller's stream, drains it and returns a redirect target, or reads an
 * error body and throws. Bodies are read by chunks, by Content-Length or until close, with the
 * deadline checked before each read. FinishConnection runs on every exit from Get and keeps the
 * socket only when the last response allows keep-alive.
 */
#include "http/http.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "http/exceptions.h"
#include "http/http_text.h"
#include "http/text_encoding.h"

namespace quorvel {

namespace {

// These are grace times in milliseconds for a body that may not come. A redirect's body gets up to
// 5 s to start arriving, while a 204's or a 1xx/304 error's gets only 0.1 s. If nothing arrives in
// that time, the body counts as absent.
constexpr std::int32_t kRedirectGraceMs = 5000;
constexpr std::int32_t kShortGraceMs = 100;

// These are the schemes BasicAuthorizationPossible recognises when it looks for the first known
// challenge.
bool IsSupportedAuthScheme(std::string_view scheme) {
    return EqualsIgnoreCase(scheme, "Basic") || EqualsIgnoreCase(scheme, "Digest") ||
           EqualsIgnoreCase(scheme, "NTLM");
}

}  // namespace

// ---- Response values ------------------------------------------------------

int TIdHTTPResponse::ResponseCode() const { return ParseResponseCode(ResponseText); }

// CharSet changes only when Content-Type carries one. Every WWW-Authenticate line is kept, because
// a server may offer several schemes.
void TIdHTTPResponse::ProcessHeaders() {
    Location = RawHeaders.Values("Location");
    Connection = RawHeaders.Values("Connection");
    ProxyConnection = RawHeaders.Values("Proxy-Connection");
    TransferEncoding = RawHeaders.Values("Transfer-Encoding");
    std::string charset;
    if (SplitContentType(RawHeaders.Values("Content-Type"), ContentType, charset)) CharSet = charset;
    ContentLength = ParseContentLength(RawHeaders.Values("Content-Length"));
    WWWAuthenticate = RawHeaders.AllValues("WWW-Authenticate");
}

// ---- The exchange ---------------------------------------------------------

// Bounds one Get when ExchangeTimeout is set, and puts the caller's own
// deadline back afterwards.
class TIdHTTP::TDeadlineScope {
public:
    // The caller's deadline is always saved, but only an armed scope restores it. So when
    // ExchangeTimeout is 0 or less, the caller's own deadline is left alone.
    explicit TDeadlineScope(TIdHTTP& http) : FHttp(http), FSaved(http.Deadline) {
        if (http.ExchangeTimeout <= 0) return;
        FArmed = true;
        http.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(http.ExchangeTimeout));
    }
    ~TDeadlineScope() {
        if (FArmed) FHttp.SetDeadline(FSaved);
    }
    TDeadlineScope(const TDeadlineScope&) = delete;
    TDeadlineScope& operator=(const TDeadlineScope&) = delete;

private:
    TIdHTTP& FHttp;
    TIdDeadline FSaved;
    bool FArmed = false;
};

TIdHTTP::TIdHTTP() = default;
TIdHTTP::~TIdHTTP() = default;

// Every read and write goes through here, so a missing IOHandler surfaces as one EIdException.
TIdIOHandlerStack& TIdHTTP::Transport() {
    TIdIOHandlerStack* io = IOHandler();
    if (io == nullptr) throw EIdException("Not Connected");
    return *io;
}

void TIdHTTP::Get(const std::string& url, TStream& stream) {
    TDeadlineScope deadline(*this);
    // The count is per call of Get. Decide stops following once it reaches RedirectMaximum.
    FRedirectCount = 0;
    const std::int64_t start = stream.Position();
    Request.Method = "GET";
    Request.ContentLength = -1;
    Response.ContentStream = &stream;

    std::string next = url;
    try {
        for (;;) {
            PrepareRequest(next);
            ConnectForRequest();
            SendRequestHead();
            ReadResponseHead();
            std::optional<std::string> follow = Decide(stream);
            if (!follow) break;
            // Before a redirect is followed, the stream is cut back to its position at entry, so
            // only the final response's body stays in it.
            stream.SetPosition(start);
            stream.SetSize(start);
            next = std::move(*follow);
        }
    } catch (...) {
        // A failure still lets FinishConnection keep or drop the socket before the error
        // propagates.
        FinishConnection();
        throw;
    }
    FinishConnection();
}

// FURL carries over between iterations of Get's loop, and Request.URL and Host are both taken from
// it after the merge.
void TIdHTTP::PrepareRequest(const std::string& url) {
    MergeURI(FURL, TIdURI(url), Request.Username, Request.Password);
    Request.URL = FURL.GetPathAndParams();
    Request.ContentLength = -1;
    Request.Host = HostLineValue(FURL);
    // A CR or LF here would let the URL write lines of its own into the head;
    // a host cannot be escaped the way a path can.
    if (HasControlByte(Request.Host))
        throw EIdException("Invalid host name: it holds a control character");
}

void TIdHTTP::ConnectForRequest() {
    // A change of IP version, host or port drops an open connection first, so a redirect to
    // another server never reuses the old socket.
    if (IOHandler() != nullptr && IOHandler()->HasSocket() && IOHandler()->IPVersion != FURL.IPVersion &&
        Connected())
        Disconnect();
    const TIdConnectTarget target = ConnectTarget(FURL);
    if ((!EqualsIgnoreCase(target.Host, Host) || target.Port != Port) && Connected()) Disconnect();
    // https is refused here, after any disconnect above. Only plain connections are made.
    if (EqualsIgnoreCase(FURL.Protocol, "https")) throw EIdIOHandlerPropInvalid();
    Host = target.Host;
    Port = target.Port;

    // identity is appended unless the value already names it, so "gzip" becomes "gzip, identity".
    if (AsciiLowerCopy(Request.AcceptEncoding).find("identity") == std::string::npos)
        Request.AcceptEncoding = Request.AcceptEncoding.empty() ? "identity" : Request.AcceptEncoding + ", identity";

    // ComputeKeepAlive judges the previous response. If no response has been read yet, or it asked
    // to close, the socket is dropped and a fresh Connect follows.
    if (!ComputeKeepAlive()) Disconnect();
    CheckForGracefulDisconnect(false);
    if (!Connected()) {
        IPVersion = FURL.IPVersion;
        Connect();
    }
}

// The headers are rebuilt for each request and empty fields are skipped. Content-Length is sent
// for any value 0 or above, so the -1 set by Get and PrepareRequest leaves it out.
void TIdHTTP::BuildRequestHeaders() {
    TIdHeaderList& h = Request.RawHeaders;
    h.Clear();
    const auto add = [&h](const char* name, const std::string& value) {
        if (!value.empty()) h.AddValue(name, value);
    };
    add("Connection", Request.Connection);
    add("Content-Version", Request.ContentVersion);
    add("Content-Disposition", Request.ContentDisposition);
    add("Content-Encoding", Request.ContentEncoding);
    add("Content-Language", Request.ContentLanguage);
    add("Content-Type", Request.ContentType);
    if (Request.ContentLength >= 0) h.AddValue("Content-Length", std::to_string(Request.ContentLength));
    add("Cache-control", Request.CacheControl);
    add("Date", Request.Date);
    add("ETag", Request.ETag);
    add("Expires", Request.Expires);
    add("Pragma", Request.Pragma);
    for (const std::string& line : Request.CustomHeaders.Lines()) h.Add(line);
    add("Proxy-Connection", Request.ProxyConnection);
    add("Host", Request.Host);
    add("Accept", Request.Accept);
    add("Accept-Charset", Request.AcceptCharset);
    add("Accept-Encoding", Request.AcceptEncoding);
    add("Accept-Language", Request.AcceptLanguage);
    add("From", Request.From);
    add("Referer", Request.Referer);
    add("User-Agent", Request.UserAgent);
    if (!Request.Range.empty()) h.AddValue("Range", "bytes=" + Request.Range);
    add("If-Modified-Since", Request.IfModifiedSince);
    add("Authorization", Request.Authorization);
    add("Proxy-Authorization", Request.ProxyAuthorization);
    if (FCookieManager) {
        std::string cookie, cookie2;
        // Cookie and Cookie2 are added together, and only when the manager produced lines for this
        // URL.
        if (FCookieManager->GenerateCookieLines(FURL, cookie, cookie2)) {
            h.AddValue("Cookie", cookie);
            h.AddValue("Cookie2", cookie2);
        }
    }
}

void TIdHTTP::SendRequestHead() {
    BuildRequestHeaders();
    const char* version = ProtocolVersion == TIdHTTPProtocolVersion::pv1_0 ? "1.0" : "1.1";
    // The target is sent unescaped except for control bytes, which would end
    // the request line early and start lines the caller never wrote.
    const std::string requestLine = Request.Method + " " + EscapeControlBytes(Request.URL) + " HTTP/" + version;
    const std::vector<std::string> lines = Request.RawHeaders.FoldedLines();

    TIdIOHandlerStack& io = Transport();
    // The whole head is buffered and sent by WriteBufferClose. On any exception the buffer is
    // cancelled before the error goes on.
    if (!io.WriteBufferingActive()) io.WriteBufferOpen();
    try {
        io.WriteLn(requestLine);
        for (const std::string& line : lines) {
            // Empty folded lines are skipped, since an empty line would end the head early.
            if (!line.empty()) io.WriteLn(line);
        }
        io.WriteLn();
        io.WriteBufferClose();
    } catch (...) {
        io.WriteBufferCancel();
        throw;
    }
}

// An unset Deadline means no limit. A deadline that has passed surfaces as a read timeout.
void TIdHTTP::CheckDeadline() const {
    if (Deadline && std::chrono::steady_clock::now() >= *Deadline) throw EIdReadTimeout();
}

std::string TIdHTTP::ReadLine() {
    // Lines that keep arriving never make the transport wait.
    CheckDeadline();
    TIdIOHandlerStack& io = Transport();
    std::string line = io.ReadLn();
    // ReadLn reports its timeout through ReadLnTimedout, checked after the call, so it is turned
    // into EIdReadTimeout here.
    if (io.ReadLnTimedout()) throw EIdReadTimeout();
    return line;
}

void TIdHTTP::ReadResponseHead() {
    // Interim 100 responses are read and dropped until a final status arrives.
    do {
        ReadOneResponseHead();
    } while (Response.ResponseCode() == 100);
}

void TIdHTTP::ReadOneResponseHead() {
    Response.ResponseText = ReadLine();
    // This flag lets ComputeKeepAlive judge the connection by a response once any status line has
    // been read.
    FResponseRead = true;
    Response.RawHeaders.Clear();
    try {
        int taken = 0;
        for (;;) {
            std::string line = ReadLine();
            if (line.empty()) break;
            // Lines beyond the limit are still read, so that the body starts
            // where it should, but not kept.
            if (taken < MaxHeaderLines) {
                Response.RawHeaders.Add(std::move(line));
                ++taken;
            }
        }
    } catch (const EIdConnClosedGracefully&) {
        // When the server closes in the middle of the head, the headers read so far are kept, the
        // socket is dropped, and processing goes on with them.
        Disconnect();
    }
    Response.ProcessHeaders();
    if (AllowCookies) {
        // The manager is created on first use and then given each response's headers under the URL
        // that produced them.
        if (!FCookieManager) FCookieManager = std::make_unique<TIdCookieManager>();
        FCookieManager->AddCookies(Response.RawHeaders, FURL);
    }
}

std::optional<std::string> TIdHTTP::Decide(TStream& stream) {
    const int code = Response.ResponseCode();
    const int codeClass = code / 100;

    // Any 3xx except 304 counts as a redirect, as does any response carrying Location except 201.
    // For a 302 with HandleRedirects on, the count rises, the body is drained and Location is
    // returned while the count is below RedirectMaximum. At the maximum, nullopt ends Get with
    // that 302 as the result.
    if ((codeClass == 3 && code != 304) || (!Response.Location.empty() && code != 201)) {
        if (!HandleRedirects) RaiseProtocolError(TGrace::None);
        ++FRedirectCount;
        // The body is drained only on an open connection, so a kept socket starts at the next
        // response.
        if (Connected()) ReadBody(nullptr, TGrace::Redirect);
        if (FRedirectCount < RedirectMaximum) return Response.Location;
        return std::nullopt;
    }
    if (codeClass == 2) {
        if (code == 204) {
            // A 204 has no body, but the short grace still drains any bytes that are already
            // arriving.
            ReadBody(nullptr, TGrace::Short);
        } else {
            ReadBody(&stream, TGrace::None);
        }
        return std::nullopt;
    }
    // A 401 is returned as an ordinary response, with its body in the caller's stream, only when a
    // password is set and Basic is the first recognised challenge. Any other 401 falls through to
    // an error.
    if (code == 401 && BasicAuthorizationPossible()) {
        // Re-authentication in the same exchange is off: the 401 is final.
        ReadBody(&stream, TGrace::None);
        return std::nullopt;
    }
    if (code == 407) RaiseProtocolError(TGrace::None);
    // A 1xx other than 100, which ReadResponseHead consumed, or a 304 normally has no body, so
    // only a brief wait is spent on one.
    if (codeClass == 1 || code == 304) RaiseProtocolError(TGrace::Short);
    RaiseProtocolError(TGrace::None);
}

void TIdHTTP::RaiseProtocolError(TGrace grace) {
    // The error body goes into a memory stream created with ErrorBodyLimit. It is then decoded
    // with the response's charset into the exception.
    TMemoryStream scratch(ErrorBodyLimit);
    ReadBody(&scratch, grace);
    throw EIdHTTPProtocolException(Response.ResponseText, Response.ResponseCode(),
                                   DecodeCharset(scratch.Bytes(), Response.CharSet));
}

bool TIdHTTP::BasicAuthorizationPossible() const {
    if (Request.Password.empty()) return false;
    for (const std::string& line : Response.WWWAuthenticate) {
        // The scheme is the text up to the first space, or the whole line if there is none.
        // Challenges "NTLM" then "Basic realm=x" give false, because NTLM is recognised first.
        const std::string_view scheme = std::string_view(line).substr(0, line.find(' '));
        if (IsSupportedAuthScheme(scheme)) return EqualsIgnoreCase(scheme, "Basic");
    }
    return false;
}

// ---- Bodies ---------------------------------------------------------------

void TIdHTTP::ReadBody(TStream* target, TGrace grace) {
    TIdIOHandlerStack& io = Transport();
    // Whenever Transfer-Encoding names chunked, it wins over Content-Length.
    const bool chunked = AsciiLowerCopy(Response.TransferEncoding).find("chunked") != std::string::npos;
    if (chunked) {
        ReadChunkedBody(target);
        return;
    }
    // A head that says Content-Length: 0 has no body to wait for.
    if (Response.ContentLength == 0) return;
    // With a grace, an empty input buffer gets a bounded wait for data. If nothing comes, the body
    // is taken as absent rather than blocking.
    if (grace != TGrace::None && io.InputBufferIsEmpty()) {
        io.CheckForDataOnSource(grace == TGrace::Redirect ? kRedirectGraceMs : kShortGraceMs);
        if (io.InputBufferIsEmpty()) return;
    }
    if (Response.ContentLength > 0) {
        try {
            ReadCount(target, Response.ContentLength);
        } catch (const EIdConnClosedGracefully&) {
            // A close before the announced length ends the body there.
        }
    } else {
        // A negative ContentLength, since zero returned above, means the body runs until the peer
        // closes.
        ReadUntilClose(target);
    }
}

void TIdHTTP::ReadChunkedBody(TStream* target) {
    // Each chunk is a size line, that many bytes, then the line that ends it. A size of 0 or less
    // stops the loop, so "5", "hello", "", "0" reads five bytes and then goes on to the trailers.
    for (;;) {
        const std::int64_t size = ParseChunkSize(ReadLine());
        if (size <= 0) break;
        ReadCount(target, size);
        ReadLine();
    }
    // Trailer lines, up to and including the empty line that ends them: a
    // kept connection then starts right at the next response.
    while (!ReadLine().empty()) {
    }
}

// In one read: the transport looks at the deadline itself while a peer
// sends without pause, and a body read in pieces would leave the end of each
// receive behind to be moved.
void TIdHTTP::ReadCount(TStream* target, std::int64_t count) {
    TNullStream nowhere;
    // With no target, the bytes go to a null stream, which still drains them from the socket.
    TStream& out = target != nullptr ? *target : nowhere;
    CheckDeadline();
    // A length the stream cannot hold is refused only where the stream is
    // full, as it was when bodies were read in pieces; no peer gets there.
    const std::int64_t fits = INT64_MAX - out.Position();
    Transport().ReadStream(out, std::min(count, fits), false);
    if (count > fits) throw EIdIOHandlerStreamDataTooLarge();
}

void TIdHTTP::ReadUntilClose(TStream* target) {
    TNullStream nowhere;
    TStream& out = target != nullptr ? *target : nowhere;
    CheckDeadline();
    Transport().ReadStream(out, -1, true);
}

// ---- Keep-alive -----------------------------------------------------------

bool TIdHTTP::ComputeKeepAlive() {
    // Before any response has been read, there is nothing to keep alive.
    if (!FResponseRead) {
        Response.KeepAlive = false;
        return false;
    }
    // CheckForDisconnect runs first, so a peer that has already closed counts as not connected.
    if (Connected()) IOHandler()->CheckForDisconnect(false);
    bool alive = Connected();
    if (alive) {
        const auto is = [](const std::string& value, const char* token) { return EqualsIgnoreCase(Trim(value), token); };
        // This goes by the request's protocol version. Under 1.1 the socket is kept unless either
        // header says close; under 1.0 it is kept only when either says keep-alive.
        if (ProtocolVersion == TIdHTTPProtocolVersion::pv1_1) {
            alive = !is(Response.Connection, "close") && !is(Response.ProxyConnection, "close");
        } else {
            alive = is(Response.Connection, "keep-alive") || is(Response.ProxyConnection, "keep-alive");
        }
    }
    Response.KeepAlive = alive;
    return alive;
}

// This runs on both normal and error exits of Get, including inside catch before the rethrow, so
// every error here is swallowed.
void TIdHTTP::FinishConnection() noexcept {
    // The exchange's outcome is already decided; a connection that cannot
    // even be polled is simply not kept.
    bool alive = false;
    try {
        alive = ComputeKeepAlive();
    } catch (...) {
        Response.KeepAlive = false;
    }
    if (alive) return;
    try {
        Disconnect(false);
    } catch (...) {
    }
}

}  // namespace quorvel
