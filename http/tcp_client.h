// The client side of a TCP connection: settings, connect, disconnect.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "http/component.h"
#include "http/io_handler_stack.h"

namespace quorvel {

// The settings are copied into the transport at each Connect.
class TIdTCPClientCustom : public TIdComponent, public TIdConnectSettings {
public:
    TIdTCPClientCustom();
    ~TIdTCPClientCustom() override;
    TIdTCPClientCustom(const TIdTCPClientCustom&) = delete;
    TIdTCPClientCustom& operator=(const TIdTCPClientCustom&) = delete;

    // Also updates an existing transport.
    void SetDeadline(TIdDeadline ADeadline);

    // The transport; created by the first Connect and owned by the client.
    TIdIOHandlerStack* IOHandler() { return FIOHandler.get(); }

    virtual void Connect();
    virtual bool Connected();
    virtual void Disconnect(bool ANotifyPeer = true);
    void CheckForGracefulDisconnect(bool ARaiseExceptionIfDisconnected = true);

protected:
    virtual void DoOnDisconnected() {}
    virtual void DoOnConnected() {}
    virtual void DisconnectNotifyPeer() {}

private:
    std::unique_ptr<TIdIOHandlerStack> FIOHandler;
};

}  // namespace quorvel
