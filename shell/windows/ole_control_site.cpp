/*
 * Hosts a COM control in a parent window, acting as its client site, in-place site, frame, control
 * site, ambient-property source and property-notify sink. The constructor creates the control and
 * reads its natural size. Attach(parent) then initialises it, connects the two sinks, activates it
 * in place and subclasses its window, and only after that do SetBounds, Navigate and TranslateKey
 * work. The control calls back into the site during activation: OnInPlaceActivate fills the
 * in-place pointers that Attach checks. Property changes reported by the control are copied into
 * the ambient values it reads back. BeforeNavigate2 events reach FOnBeforeNavigate2 with their URL
 * as text.
 */
#include "shell/windows/ole_control_site.h"

#include <olectl.h>

#include <cmath>

#include "base/exception.h"
#include "base/windows/system_error_text.h"
#include "base/windows/windows_text.h"
#include "shell/application.h"
#include "shell/window_rules.h"

namespace quorvel::win {

namespace {

// HIMETRIC units are hundredths of a millimetre, so one inch is 2540 of them.
constexpr int kHimetricPerInch = 2540;
// The window property that ties the control's window to its site, read by ControlWindowProc.
constexpr wchar_t kSiteProperty[] = L"QuorvelOleControlSite";

// The ambient properties' DISPIDs.
constexpr DISPID kAmbientBackColor = -701;
constexpr DISPID kAmbientDisplayName = -702;
constexpr DISPID kAmbientFont = -703;
constexpr DISPID kAmbientForeColor = -704;
constexpr DISPID kAmbientLocaleId = -705;
constexpr DISPID kAmbientMessageReflect = -706;
constexpr DISPID kAmbientUserMode = -709;
constexpr DISPID kAmbientUIDead = -710;
constexpr DISPID kAmbientShowGrabHandles = -711;
constexpr DISPID kAmbientShowHatching = -712;
constexpr DISPID kAmbientSupportsMnemonics = -714;
constexpr DISPID kAmbientAutoClip = -715;
// The control's own properties the property-notify sink copies.
constexpr DISPID kPropertyEnabled = -514;
constexpr DISPID kPropertyForeColor = -513;
constexpr DISPID kPropertyFont = -512;
constexpr DISPID kPropertyBackColor = -501;

// Uses the system's text for the code when there is one, otherwise "OLE error" followed by the
// HRESULT as eight upper-case hex digits.
[[noreturn]] void RaiseOleError(HRESULT result) {
    std::string text = SystemErrorText(static_cast<std::uint32_t>(result));
    if (text.empty()) {
        char code[32];
        std::snprintf(code, sizeof code, "OLE error %.8lX", static_cast<unsigned long>(result));
        text = code;
    }
    throw Exception(text);
}

// Turns any failing HRESULT into a thrown Exception, so callers of OleCheck may assume success on
// the next line.
void OleCheck(HRESULT result) {
    if (FAILED(result)) RaiseOleError(result);
}

void SetBool(VARIANT* result, bool value) {
    result->vt = VT_BOOL;
    result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void SetInt(VARIANT* result, std::int32_t value) {
    result->vt = VT_I4;
    result->lVal = value;
}

// The host's font: the main window's Tahoma at 8 points.
HRESULT HostFont(VARIANT* result) {
    // FONTDESC takes the size as a CY, a fixed-point value scaled by 10000, so 8 * 10000 is 8
    // points.
    FONTDESC description{};
    description.cbSizeofstruct = sizeof description;
    description.lpstrName = const_cast<LPOLESTR>(L"Tahoma");
    description.cySize.int64 = 8 * 10000;
    description.sWeight = FW_NORMAL;
    description.sCharset = DEFAULT_CHARSET;
    IDispatch* font = nullptr;
    const HRESULT r = ::OleCreateFontIndirect(&description, IID_IFontDisp, reinterpret_cast<void**>(&font));
    // On failure result is left as VariantInit made it, and the error goes back to the control.
    if (FAILED(r)) return r;
    result->vt = VT_DISPATCH;
    result->pdispVal = font;
    return S_OK;
}

// The argument for an omitted optional parameter.
VARIANT OmittedArgument() {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

}  // namespace

// MulDiv rounds. Example: 26458 HIMETRIC at 96 ppi is 26458 * 96 / 2540 = 999.98, giving 1000
// pixels.
int HimetricToPixels(int value, int ppi) { return MulDiv(value, ppi, kHimetricPerInch); }

// The reverse: 1000 pixels at 96 ppi is 1000 * 2540 / 96 = 26458.3, giving 26458.
int PixelsToHimetric(int value, int ppi) { return MulDiv(value, kHimetricPerInch, ppi); }

// --- creation, attach, release ------------------------------------------

TOleControlSite::TOleControlSite(int pixelsPerInch, const GUID& classId)
    : FPixelsPerInch(pixelsPerInch > 0 ? pixelsPerInch : 96) {
    // The sink calls back into this object, so it is reset in the destructor only after it has
    // been unadvised.
    FEventSink.emplace([this](DISPID dispid, DISPPARAMS& params) { DeliverEvent(dispid, params); });
    OleCheck(::CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IOleObject,
                                FOleObject.PutVoid()));
    // Controls that set OLEMISC_SETCLIENTSITEFIRST get their site before any initialisation; all
    // others get it in Attach.
    FOleObject->GetMiscStatus(DVASPECT_CONTENT, &FMiscStatus);
    if ((FMiscStatus & OLEMISC_SETCLIENTSITEFIRST) != 0) SetClientSiteOnce();
    // Attach needs IPersistStreamInit for InitNew, so a control without it fails here, at
    // construction.
    OleCheck(FOleObject->QueryInterface(IID_IPersistStreamInit, FPersistStream.PutVoid()));
    ReadExtent();
}

// Close comes first, so the control deactivates while every pointer it may call back through is
// still held.
TOleControlSite::~TOleControlSite() {
    if (FOleObject) FOleObject->Close(OLECLOSE_NOSAVE);
    // Both sinks are unadvised before the object is released; a cookie of 0 marks a sink that
    // never connected.
    Disconnect(FEventPoint, FEventCookie);
    Disconnect(FPropertyPoint, FPropertyCookie);
    FPropertyBrowsing.Reset();
    FWebBrowser2.Reset();
    FControlDispatch.Reset();
    FOleControl.Reset();
    FPersistStream.Reset();
    // Normally gone with the in-place deactivation that Close brings.
    FInPlaceActiveObject.Reset();
    FInPlaceObject.Reset();
    // The site is cleared only if it was set, breaking the control's reference back to this
    // object.
    if (FOleObject && FClientSiteSet) FOleObject->SetClientSite(nullptr);
    FOleObject.Reset();
    FEventSink.reset();
    UnhookControlWindow();
}

void TOleControlSite::SetClientSiteOnce() {
    // The constructor may already have set the site; a second SetClientSite would be redundant.
    // The flag also tells the destructor to clear it.
    if (FClientSiteSet) return;
    OleCheck(FOleObject->SetClientSite(static_cast<IOleClientSite*>(this)));
    FClientSiteSet = true;
}

// The control's natural size becomes the host's.
void TOleControlSite::ReadExtent() {
    SIZEL extent{};
    // If the control gives no extent, FBounds keeps its size; only right and bottom move, so left
    // and top stay.
    if (FAILED(FOleObject->GetExtent(DVASPECT_CONTENT, &extent))) return;
    FBounds.right = FBounds.left + HimetricToPixels(extent.cx, FPixelsPerInch);
    FBounds.bottom = FBounds.top + HimetricToPixels(extent.cy, FPixelsPerInch);
}

void TOleControlSite::Attach(HWND parent) {
    FParent = parent;
    SetClientSiteOnce();
    // The site is set first because InitNew may already query ambients through it.
    OleCheck(FPersistStream->InitNew());
    OleCheck(FOleObject->QueryInterface(IID_IOleControl, FOleControl.PutVoid()));
    FControlInfo.cb = sizeof FControlInfo;
    // The result is not checked: FControlInfo stays as the control left it.
    FOleControl->GetControlInfo(&FControlInfo);
    OleCheck(FOleObject->QueryInterface(IID_IDispatch, FControlDispatch.PutVoid()));
    // Optional: From leaves the pointer empty when the interface is not offered.
    FPropertyBrowsing = TComPtr<IPerPropertyBrowsing>::From(FOleObject.Get(), IID_IPerPropertyBrowsing);
    // Both sinks are connected before activation, so events raised while the control first
    // activates are caught.
    Connect(IID_IPropertyNotifySink, static_cast<IPropertyNotifySink*>(this), FPropertyPoint, FPropertyCookie);
    Connect(kDWebBrowserEvents2, static_cast<IDispatch*>(&*FEventSink), FEventPoint, FEventCookie);
    // DISPID_UNKNOWN tells the control that every ambient property may have changed, so it reads
    // them all again.
    FOleControl->OnAmbientPropertyChange(DISPID_UNKNOWN);
    // Read again, as the extent may differ after InitNew.
    ReadExtent();
    RECT bounds = FBounds;
    FOleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(this), 0, FParent, &bounds);
    // DoVerb's result is ignored; success is judged by whether OnInPlaceActivate was called during
    // it and found IOleInPlaceObject.
    if (!FInPlaceObject) throw Exception("OLE control activation failed");
    HWND window = nullptr;
    if (FAILED(FInPlaceObject->GetWindow(&window)) || window == nullptr)
        throw Exception("Could not obtain OLE control window handle");
    FControlWindow = window;
    HookControlWindow();
}

// No matching connection point: the sink simply stays unconnected.
void TOleControlSite::Connect(REFIID events, IUnknown* sink, TComPtr<IConnectionPoint>& point, DWORD& cookie) {
    auto container = TComPtr<IConnectionPointContainer>::From(FOleObject.Get(), IID_IConnectionPointContainer);
    // Each failure resets point, so Disconnect later has nothing to unadvise.
    if (!container || FAILED(container->FindConnectionPoint(events, point.Put()))) {
        point.Reset();
        return;
    }
    if (FAILED(point->Advise(sink, &cookie))) {
        // Cookie 0 marks the sink as not connected for Disconnect.
        cookie = 0;
        point.Reset();
    }
}

void TOleControlSite::Disconnect(TComPtr<IConnectionPoint>& point, DWORD& cookie) {
    // Safe to call twice: the cookie and point are cleared after the first call.
    if (point && cookie != 0) point->Unadvise(cookie);
    cookie = 0;
    point.Reset();
}

// The control's window is one of the program's own: the message loop's
// keyboard routing stops at it (it finds it by this property).
void TOleControlSite::HookControlWindow() {
    // Guards against subclassing twice, since ShowObject and Attach both call this.
    if (FControlWindow == nullptr || FControlWindowProc != nullptr) return;
    ::SetPropW(FControlWindow, kSiteProperty, this);
    // SetWindowLongPtrW returns the previous procedure, which ControlWindowProc chains to.
    FControlWindowProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(FControlWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlWindowProc)));
}

void TOleControlSite::UnhookControlWindow() {
    if (FControlWindow == nullptr || FControlWindowProc == nullptr) return;
    // A destroyed window cannot be restored; the fields are cleared either way, so the hook is
    // never undone twice.
    if (::IsWindow(FControlWindow)) {
        ::SetWindowLongPtrW(FControlWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FControlWindowProc));
        ::RemovePropW(FControlWindow, kSiteProperty);
    }
    FControlWindowProc = nullptr;
    FControlWindow = nullptr;
}

LRESULT CALLBACK TOleControlSite::ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* site = static_cast<TOleControlSite*>(::GetPropW(window, kSiteProperty));
    // With no site attached, the message falls back to DefWindowProcW instead of a dangling
    // procedure.
    if (site == nullptr || site->FControlWindowProc == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    const WNDPROC original = site->FControlWindowProc;
    if (message == WM_NCDESTROY) {
        // The window goes with the main window: nothing is left to restore.
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        ::RemovePropW(window, kSiteProperty);
        // Clearing these makes UnhookControlWindow a no-op when the site is destroyed later.
        site->FControlWindowProc = nullptr;
        site->FControlWindow = nullptr;
    }
    // Every message, WM_NCDESTROY included, still reaches the control's own procedure.
    return ::CallWindowProcW(original, window, message, wParam, lParam);
}

// --- what the program asks ----------------------------------------------

void TOleControlSite::SetBounds(int left, int top, int width, int height) {
    const int oldWidth = FBounds.right - FBounds.left;
    const int oldHeight = FBounds.bottom - FBounds.top;
    // A size change must be offered to the control; a pure move skips SetExtent. Example: 800
    // pixels wide at 96 ppi is offered as 800 * 2540 / 96 = 21166.7, rounded to 21167 HIMETRIC.
    if (width != oldWidth || height != oldHeight) {
        SIZEL extent{PixelsToHimetric(width, FPixelsPerInch), PixelsToHimetric(height, FPixelsPerInch)};
        // Anything but S_OK means the control kept its size, so it moves to the new place at its
        // old size.
        if (FOleObject->SetExtent(DVASPECT_CONTENT, &extent) != S_OK) {
            width = oldWidth;
            height = oldHeight;
        }
        FBounds = RECT{left, top, left + width, top + height};
        // The same rectangle serves as both position and clip.
        if (FInPlaceObject) FInPlaceObject->SetObjectRects(&FBounds, &FBounds);
        if (FControlWindow != nullptr) ::MoveWindow(FControlWindow, left, top, width, height, TRUE);
        return;
    }
    FBounds = RECT{left, top, left + width, top + height};
    if (FControlWindow != nullptr)
        ::SetWindowPos(FControlWindow, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TOleControlSite::Navigate(const std::string& url) {
    // The IWebBrowser2 pointer is fetched on first use and kept; a control without it makes
    // Navigate throw.
    if (!FWebBrowser2) OleCheck(FControlDispatch->QueryInterface(kIWebBrowser2, FWebBrowser2.PutVoid()));
    const std::wstring wide = Wide(url);
    // The BSTR is freed when target goes, after the call returns.
    TBstr target(::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
    VARIANT flags = OmittedArgument();
    VARIANT frame = OmittedArgument();
    VARIANT postData = OmittedArgument();
    VARIANT headers = OmittedArgument();
    // The four optional arguments are marked omitted, so the control applies its defaults;
    // failures throw.
    OleCheck(FWebBrowser2->Navigate(target.Get(), &flags, &frame, &postData, &headers));
}

bool TOleControlSite::TranslateKey(const MSG& message) {
    // Returns false before activation and after deactivation, so the caller handles the key
    // itself.
    if (!FInPlaceActiveObject) return false;
    MSG offered{};
    // The message is readdressed to the control's window, whatever window it came from.
    offered.hwnd = FControlWindow;
    offered.message = message.message;
    offered.wParam = message.wParam;
    offered.lParam = message.lParam;
    offered.time = static_cast<DWORD>(::GetMessageTime());
    offered.pt = message.pt;
    // S_OK means the control consumed the key; any other result leaves it to the caller.
    return FInPlaceActiveObject->TranslateAccelerator(&offered) == S_OK;
}

void TOleControlSite::DeliverEvent(DISPID dispid, DISPPARAMS& params) {
    // Only BeforeNavigate2 is handled, and only when a handler is set; malformed arguments are
    // ignored below.
    if (dispid != kDispidBeforeNavigate2 || !FOnBeforeNavigate2) return;
    const auto args = ReorderBeforeNavigate2(params);
    if (!args) return;
    std::string url;
    try {
        url = VariantText(*args->URL);
    } catch (const std::exception& error) {
        // A URL without text is no navigation the guard allowed.
        *args->Cancel = VARIANT_TRUE;
        if (Application != nullptr) Application->ShowException(error);
        return;
    }
    // The handler starts from the control's own cancel value, and whatever it leaves in cancel is
    // written back.
    std::int16_t cancel = *args->Cancel;
    FOnBeforeNavigate2(url, cancel);
    *args->Cancel = cancel;
}

// --- IUnknown -------------------------------------------------------------

HRESULT STDMETHODCALLTYPE TOleControlSite::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // One object serves every interface; each static_cast picks the matching base, with IOleWindow
    // answered by IOleInPlaceSite and IOleInPlaceUIWindow by IOleInPlaceFrame.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
        *object = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite))
        *object = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame))
        *object = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(iid, IID_IOleControlSite))
        *object = static_cast<IOleControlSite*>(this);
    else if (IsEqualIID(iid, IID_IDispatch))
        *object = static_cast<IDispatch*>(this);
    else if (IsEqualIID(iid, IID_IPropertyNotifySink))
        *object = static_cast<IPropertyNotifySink*>(this);
    else if (IsEqualIID(iid, IID_ISimpleFrameSite))
        *object = static_cast<ISimpleFrameSite*>(this);
    else if (IsEqualIID(iid, IID_IServiceProvider))
        *object = static_cast<IServiceProvider*>(this);
    else
        return E_NOINTERFACE;
    // Each successful query hands out a new reference.
    AddRef();
    return S_OK;
}

// --- IOleClientSite -------------------------------------------------------

HRESULT STDMETHODCALLTYPE TOleControlSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    // The site has no moniker and no container; out parameters are nulled before the failure is
    // returned.
    if (moniker != nullptr) *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE TOleControlSite::GetContainer(IOleContainer** container) {
    if (container != nullptr) *container = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE TOleControlSite::ShowObject() {
    // The control may show its window before Attach hooks it; the guard in HookControlWindow
    // prevents a second hook.
    HookControlWindow();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TOleControlSite::RequestNewObjectLayout() {
    // The control's wanted extent becomes the new size at the current position, going through
    // SetBounds and so through SetExtent.
    SIZEL extent{};
    const HRESULT r = FOleObject->GetExtent(DVASPECT_CONTENT, &extent);
    if (FAILED(r)) return r;
    SetBounds(FBounds.left, FBounds.top, HimetricToPixels(extent.cx, FPixelsPerInch),
              HimetricToPixels(extent.cy, FPixelsPerInch));
    return S_OK;
}

// --- IOleWindow, IOleInPlaceSite -------------------------------------------

HRESULT STDMETHODCALLTYPE TOleControlSite::GetWindow(HWND* window) {
    if (window == nullptr) return E_POINTER;
    *window = FParent;
    // Before Attach there is no parent, so E_FAIL is returned.
    return FParent != nullptr ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE TOleControlSite::OnInPlaceActivate() {
    // Either pointer may stay empty; Attach fails when IOleInPlaceObject is missing.
    FInPlaceObject = TComPtr<IOleInPlaceObject>::From(FOleObject.Get(), IID_IOleInPlaceObject);
    FInPlaceActiveObject = TComPtr<IOleInPlaceActiveObject>::From(FOleObject.Get(), IID_IOleInPlaceActiveObject);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TOleControlSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                                            LPRECT position, LPRECT clip,
                                                            LPOLEINPLACEFRAMEINFO info) {
    if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr || info == nullptr)
        return E_POINTER;
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The caller owns the returned frame reference.
    AddRef();
    *document = nullptr;
    *position = FBounds;
    *clip = kClip;
    info->fMDIApp = FALSE;
    info->hwndFrame = FParent;
    // No accelerator table: keys reach the control only through TranslateKey.
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TOleControlSite::OnInPlaceDeactivate() {
    // Released here, so TranslateKey returns false afterwards and the destructor finds nothing
    // left to release.
    FInPlaceActiveObject.Reset();
    FInPlaceObject.Reset();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TOleControlSite::DeactivateAndUndo() {
    // Only UI deactivation; nothing is undone.
    if (FInPlaceObject) FInPlaceObject->UIDeactivate();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TOleControlSite::OnPosRectChange(LPCRECT position) {
    if (position == nullptr) return E_POINTER;
    // The control gets the rectangle it asked for, but FBounds is not updated.
    if (FInPlaceObject) FInPlaceObject->SetObjectRects(position, &kClip);
    return S_OK;
}

// --- IOleControlSite --------------------------------------------------------

HRESULT STDMETHODCALLTYPE TOleControlSite::TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) {
    if (himetric == nullptr || container == nullptr) return E_POINTER;
    // This direction rounds to whole pixels through MulDiv.
    if ((flags & XFORMCOORDS_HIMETRICTOCONTAINER) != 0) {
        container->x = static_cast<float>(HimetricToPixels(himetric->x, FPixelsPerInch));
        container->y = static_cast<float>(HimetricToPixels(himetric->y, FPixelsPerInch));
        return S_OK;
    }
    if ((flags & XFORMCOORDS_CONTAINERTOHIMETRIC) != 0) {
        // This direction keeps fractions until the final lround. Example: 100.0 at 96 ppi is 100 *
        // 2540 / 96 = 2645.8, giving 2646.
        himetric->x = std::lround(container->x * kHimetricPerInch / FPixelsPerInch);
        himetric->y = std::lround(container->y * kHimetricPerInch / FPixelsPerInch);
        return S_OK;
    }
    // A flag with neither direction is rejected.
    return E_INVALIDARG;
}

// --- IDispatch: ambient properties -----------------------------------------

HRESULT STDMETHODCALLTYPE TOleControlSite::GetTypeInfoCount(UINT* count) {
    if (count != nullptr) *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TOleControlSite::Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS*,
                                                  VARIANT* result, EXCEPINFO*, UINT*) {
    // Ambients are read-only: anything but a property get, or a missing result, reports no such
    // member.
    if ((flags & DISPATCH_PROPERTYGET) == 0 || result == nullptr) return DISP_E_MEMBERNOTFOUND;
    ::VariantInit(result);
    switch (dispid) {
        case kAmbientBackColor: SetInt(result, static_cast<std::int32_t>(FBackColor)); return S_OK;
        case kAmbientDisplayName:
            result->vt = VT_BSTR;
            // An empty name, allocated because the caller frees the BSTR.
            result->bstrVal = ::SysAllocString(L"");
            return S_OK;
        case kAmbientFont:
            // Until the control reports a font of its own, each request makes a new host font.
            if (!FFontFromControl) return HostFont(result);
            result->vt = VT_DISPATCH;
            result->pdispVal = FFontFromControl.Get();
            // The caller releases its result, so the copied font gets its own reference.
            result->pdispVal->AddRef();
            return S_OK;
        case kAmbientForeColor: SetInt(result, static_cast<std::int32_t>(FForeColor)); return S_OK;
        case kAmbientLocaleId: SetInt(result, static_cast<std::int32_t>(::GetUserDefaultLCID())); return S_OK;
        case kAmbientMessageReflect: SetBool(result, true); return S_OK;
        // True tells the control it is running rather than being designed.
        case kAmbientUserMode: SetBool(result, true); return S_OK;
        case kAmbientUIDead: SetBool(result, false); return S_OK;
        case kAmbientShowGrabHandles: SetBool(result, false); return S_OK;
        case kAmbientShowHatching: SetBool(result, false); return S_OK;
        case kAmbientSupportsMnemonics: SetBool(result, true); return S_OK;
        case kAmbientAutoClip: SetBool(result, true); return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

// --- IPropertyNotifySink --------------------------------------------------

HRESULT STDMETHODCALLTYPE TOleControlSite::OnChanged(DISPID dispid) {
    // Before Attach there is no dispatch to read from, and the notice is dropped.
    if (!FControlDispatch) return S_OK;
    // Only these four properties are copied; every other notice is acknowledged and ignored.
    if (dispid != kPropertyEnabled && dispid != kPropertyForeColor && dispid != kPropertyFont &&
        dispid != kPropertyBackColor)
        return S_OK;
    // Errors while copying are ignored.
    TVariant value;
    // A property get takes no arguments.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (FAILED(FControlDispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                        value.Get(), nullptr, nullptr)))
        return S_OK;
    // The copied values become the ambient ones that Invoke hands back, so the control's own
    // settings are echoed.
    CopyControlProperty(dispid, value.Value());
    return S_OK;
}

void TOleControlSite::CopyControlProperty(DISPID dispid, const VARIANT& v) {
    switch (dispid) {
        case kPropertyEnabled:
            // A value of another type leaves the field unchanged.
            if (v.vt == VT_BOOL) FEnabled = v.boolVal != VARIANT_FALSE;
            break;
        case kPropertyForeColor:
            // VT_I4 and VT_UI4 share the same 32-bit storage, so lVal reads either.
            if (v.vt == VT_I4 || v.vt == VT_UI4) FForeColor = static_cast<OLE_COLOR>(v.lVal);
            break;
        case kPropertyBackColor:
            if (v.vt == VT_I4 || v.vt == VT_UI4) FBackColor = static_cast<OLE_COLOR>(v.lVal);
            break;
        case kPropertyFont:
            if (v.vt == VT_DISPATCH && v.pdispVal != nullptr) {
                // The reference is taken before Reset, so the font survives even when it is the
                // one already held.
                v.pdispVal->AddRef();
                FFontFromControl.Reset();
                *FFontFromControl.Put() = v.pdispVal;
            }
            break;
        default: break;
    }
}

// --- IServiceProvider -----------------------------------------------------

HRESULT STDMETHODCALLTYPE TOleControlSite::QueryService(REFGUID, REFIID, void** object) {
    // No services are offered; object is nulled so the caller holds nothing.
    if (object != nullptr) *object = nullptr;
    return E_NOTIMPL;
}

}  // namespace quorvel::win
