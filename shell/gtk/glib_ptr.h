// One owner for each GObject reference and each string, list, address,
// variant, main-loop source and bus subscription GLib hands over; GLib alone,
// for the code that needs no toolkit.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <utility>

#include "base/scoped_generic.h"

namespace quorvel::gtk {

struct TGObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Holds one reference; the deleter drops it.
template <typename T>
using TGObjectPtr = std::unique_ptr<T, TGObjectUnref>;

// Text and string lists that GLib hands over, freed with g_free and g_strfreev.
struct TGFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
struct TGStrvFree {
    void operator()(gchar** list) const { g_strfreev(list); }
};
using TGCharPtr = std::unique_ptr<gchar, TGFree>;
using TGStrvPtr = std::unique_ptr<gchar*, TGStrvFree>;

struct TGUriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using TGUriPtr = std::unique_ptr<GUri, TGUriUnref>;

struct TGVariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using TGVariantPtr = std::unique_ptr<GVariant, TGVariantUnref>;

// A source attached to the default main context, by its id. One that ends
// itself (G_SOURCE_REMOVE) releases its id first: the id is then no longer
// its owner's to remove.
struct TGSourceTraits {
    static guint InvalidValue() { return 0; }
    static void Free(guint id) { g_source_remove(id); }
};
using TGSource = TScopedGeneric<guint, TGSourceTraits>;

// A signal subscription on a bus connection, which it keeps alive.
class TDBusSubscription {
public:
    TDBusSubscription() = default;
    ~TDBusSubscription() { Reset(); }
    TDBusSubscription(const TDBusSubscription&) = delete;
    TDBusSubscription& operator=(const TDBusSubscription&) = delete;

    void Reset(GDBusConnection* bus = nullptr, guint id = 0) {
        if (FId != 0) g_dbus_connection_signal_unsubscribe(FBus.get(), FId);
        FBus.reset(bus != nullptr ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr);
        FId = id;
    }

private:
    TGObjectPtr<GDBusConnection> FBus;
    guint FId = 0;
};

}  // namespace quorvel::gtk
