/*
 * Turns the browser control's event calls into one callback. The sink answers COM queries for
 * itself, skips one range of dispids, and hands every other call that has parameters to FDeliver,
 * swallowing anything it throws. ReorderBeforeNavigate2 checks the seven arguments of a
 * BeforeNavigate2 call and names them in declaration order. VariantText then turns one of those
 * arguments into narrow text.
 */
#include "shell/windows/event_sink.h"

#include "base/exception.h"
#include "base/windows/windows_text.h"
#include "shell/windows/com_ptr.h"

namespace quorvel::win {

namespace {

// Only a non-null reference to a VARIANT counts, so the pvarVal fields taken from it later can be
// dereferenced.
bool IsByRefVariant(const VARIANTARG& a) { return a.vt == (VT_BYREF | VT_VARIANT) && a.pvarVal != nullptr; }

}  // namespace

std::optional<TBeforeNavigate2Args> ReorderBeforeNavigate2(const DISPPARAMS& params) {
    // DISPPARAMS holds arguments last-first, so a[0] is the final Cancel flag and a[6] the first
    // argument, the browser's dispatch. Any other count or type gives no arguments rather than a
    // misread one.
    if (params.cArgs != 7 || params.rgvarg == nullptr) return std::nullopt;
    const VARIANTARG* a = params.rgvarg;
    if (a[0].vt != (VT_BYREF | VT_BOOL) || a[0].pboolVal == nullptr) return std::nullopt;
    for (int i = 1; i <= 5; ++i) {
        if (!IsByRefVariant(a[i])) return std::nullopt;
    }
    IDispatch* pDisp = nullptr;
    // The dispatch may arrive by value or by reference; both are accepted, and a null reference is
    // rejected.
    if (a[6].vt == VT_DISPATCH) {
        pDisp = a[6].pdispVal;
    } else if (a[6].vt == (VT_BYREF | VT_DISPATCH) && a[6].ppdispVal != nullptr) {
        pDisp = *a[6].ppdispVal;
    } else {
        return std::nullopt;
    }
    return TBeforeNavigate2Args{pDisp, a[5].pvarVal, a[4].pvarVal, a[3].pvarVal, a[2].pvarVal, a[1].pvarVal,
                                a[0].pboolVal};
}

std::string VariantText(const VARIANT& value) {
    const VARIANT* v = &value;
    while (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal != nullptr) v = v->pvarVal;
    if (v->vt == VT_EMPTY) return std::string();
    if (v->vt == VT_BSTR) {
        const BSTR text = v->bstrVal;
        return Narrow(std::wstring_view(text, ::SysStringLen(text)));
    }
    // Any other type is converted to a BSTR that is freed when converted goes; a failed conversion
    // throws, naming the numeric type.
    TVariant converted;
    if (FAILED(::VariantChangeType(converted.Get(), const_cast<VARIANT*>(v), 0, VT_BSTR)) || converted.Value().vt != VT_BSTR)
        throw Exception("Could not convert variant of type (" + std::to_string(v->vt) + ") into type (String)");
    const BSTR text = converted.Value().bstrVal;
    return Narrow(std::wstring_view(text, ::SysStringLen(text)));
}

HRESULT STDMETHODCALLTYPE TEventSink::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kDWebBrowserEvents2)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE TEventSink::GetTypeInfoCount(UINT* count) {
    if (count != nullptr) *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TEventSink::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                             EXCEPINFO*, UINT*) {
    if (dispid >= -607 && dispid <= -600) return S_OK;
    // Every path returns S_OK, even with no parameters, no callback or a swallowed exception, so
    // the control sees each call as handled.
    if (params == nullptr || !FDeliver) return S_OK;
    try {
        FDeliver(dispid, *params);
    } catch (...) {
        // Nothing may unwind into the control.
    }
    return S_OK;
}

}  // namespace quorvel::win
