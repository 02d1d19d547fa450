/*
 * Connects and disconnects a TCP client through a TIdIOHandlerStack transport, which the client
 * creates on its first Connect and owns. Connect copies the client's settings into the transport
 * before opening it, and throws the transport away if opening fails. Disconnect always closes and
 * abandons the transport, even when notifying the peer throws.
 */
#include "http/tcp_client.h"

#include <exception>

#include "http/exceptions.h"

namespace quorvel {

TIdTCPClientCustom::TIdTCPClientCustom() = default;

TIdTCPClientCustom::~TIdTCPClientCustom() {
    if (FIOHandler) FIOHandler->Close();
}

void TIdTCPClientCustom::SetDeadline(TIdDeadline ADeadline) {
    Deadline = ADeadline;
    if (FIOHandler) FIOHandler->Deadline = ADeadline;
}

void TIdTCPClientCustom::Connect() {
    // These checks run in this order before any transport exists, so a refused call leaves no
    // transport behind.
    if (Connected()) throw EIdAlreadyConnected();
    if (Host.empty()) throw EIdHostRequired();
    if (Port == 0) throw EIdPortRequired();
    if (!FIOHandler) FIOHandler = std::make_unique<TIdIOHandlerStack>();
    try {
        // Copies only the TIdConnectSettings part of the client into the transport, so settings
        // changed since the last connect take effect.
        static_cast<TIdConnectSettings&>(*FIOHandler) = *this;
        FIOHandler->Open();
        DoOnConnected();
    } catch (...) {
        // A failure in Open or in DoOnConnected closes and drops the transport. Connected is then
        // false, and the next Connect builds a new transport.
        FIOHandler->Close();
        FIOHandler.reset();
        throw;
    }
}

bool TIdTCPClientCustom::Connected() { return FIOHandler ? FIOHandler->Connected() : false; }

void TIdTCPClientCustom::Disconnect(bool ANotifyPeer) {
    // The close happens even when the poll fails; its error follows after.
    std::exception_ptr pollError;
    if (ANotifyPeer) {
        try {
            if (Connected()) DisconnectNotifyPeer();
        } catch (...) {
            pollError = std::current_exception();
        }
    }
    // DoOnDisconnected runs only when a transport was actually open.
    if (FIOHandler && FIOHandler->Opened()) {
        FIOHandler->Close();
        DoOnDisconnected();
    }
    // Unread bytes of this connection must not make a next request skip
    // its connect and send on a closed socket.
    if (FIOHandler) FIOHandler->Abandon();
    if (pollError) std::rethrow_exception(pollError);
}

void TIdTCPClientCustom::CheckForGracefulDisconnect(bool ARaiseExceptionIfDisconnected) {
    if (FIOHandler) {
        FIOHandler->CheckForDisconnect(ARaiseExceptionIfDisconnected, false);
    } else if (ARaiseExceptionIfDisconnected) {
        throw EIdException("Not Connected");
    }
}

}  // namespace quorvel
