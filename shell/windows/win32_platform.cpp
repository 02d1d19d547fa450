/*
 * Wraps the Win32 side of the shell: a hidden application window, a main window, a hosted browser
 * control site, screen measurements and a message pump. Both window procedures find this object
 * through the window's user-data slot and forward close, focus and session-end messages to FEvents
 * when it is set. The constructor emplaces FOle and FCom around creating the hidden window and
 * registers both window classes. CreateBrowser and ShowMainWindow throw unless CreateMainWindow
 * ran first. ProcessMessage offers key messages to the browser control before translation and
 * reports WM_QUIT instead of dispatching it, while a confirmed session end tears everything down
 * in EndSession and exits from inside the message.
 */
#include "shell/windows/win32_platform.h"

#include <cstdlib>
#include <stdexcept>

#include "base/windows/system_error_text.h"
#include "base/windows/windows_text.h"
#include "shell/application.h"

namespace quorvel::win {

namespace {

// Size of the module-path buffer in UTF-16 units; ExecutablePath clamps the returned length to it,
// so a longer path comes back cut rather than read past the buffer.
constexpr DWORD kModulePathUnits = 261;
// kMouseFirst..kMouseLast bound the range ProcessMessage peeks first, so a queued message in it is
// taken ahead of other queued messages.
constexpr UINT kMouseFirst = 0x0200;
constexpr UINT kMouseLast = 0x020E;
// Inclusive range of messages that ProcessMessage offers to OfferKey before translation.
constexpr UINT kKeyFirst = 0x0100;
constexpr UINT kKeyLast = 0x0109;

// Must run straight after the failing call, before any other API call can overwrite the thread's
// last-error value; the text is the prefix, a colon and the system's text for that code.
[[noreturn]] void RaiseLastError(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + SystemErrorText(::GetLastError()));
}

// The zeroed class has no background brush and the arrow cursor. A class that is already
// registered in the process is accepted; any other registration failure throws.
void Register(HINSTANCE instance, const wchar_t* name, UINT style, WNDPROC procedure) {
    WNDCLASSW c{};
    c.style = style;
    c.lpfnWndProc = procedure;
    c.hInstance = instance;
    c.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    c.lpszClassName = name;
    if (::RegisterClassW(&c) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) RaiseLastError("RegisterClass");
}

// The platform object reached from a window procedure.
template <typename T>
T* Owner(HWND window, UINT message, LPARAM lParam) {
    // WM_NCCREATE carries the pointer given as the last CreateWindowExW argument; storing it in
    // the user-data slot lets every later message read it back.
    if (message == WM_NCCREATE) {
        auto* owner = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        return owner;
    }
    // Messages arriving before WM_NCCREATE find the slot still zero, so null comes back and the
    // window procedures use default handling.
    return reinterpret_cast<T*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

// An error must not unwind through the system's frames: it is shown here.
void ShowEscapedError() {
    // With no Application object the exception is dropped and the window procedure still answers
    // 0.
    if (Application != nullptr) Application->HandleException();
}

}  // namespace

// FOle is emplaced before the hidden window exists and FCom only after its creation succeeded, so
// a throw from CreateWindowExW leaves FCom never made.
TWin32Platform::TWin32Platform(HINSTANCE instance) : FInstance(instance) {
    FOle.emplace();
    Register(FInstance, kApplicationWindowClass, 0, &ApplicationWindowProc);
    // Never shown; it receives the platform's close and log-off notices.
    FApplicationWindow = TUniqueWindow(::CreateWindowExW(0, kApplicationWindowClass, L"",
                                                         WS_POPUP | WS_CLIPSIBLINGS, 0, 0, 0, 0, nullptr, nullptr,
                                                         FInstance, this));
    if (FApplicationWindow.Get() == nullptr) RaiseLastError("CreateWindowEx");
    FCom.emplace();
    // WS_EX_TOOLWINDOW keeps the hidden window off the taskbar.
    HWND hidden = FApplicationWindow.Get();
    ::SetWindowLongPtrW(hidden, GWL_EXSTYLE, ::GetWindowLongPtrW(hidden, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
    ::SetWindowTextW(hidden, L"");
    // CS_DBLCLKS gives the main window double-click messages; the class must be registered before
    // CreateMainWindow uses it.
    Register(FInstance, kMainWindowClass, CS_DBLCLKS, &MainWindowProc);
}

// The site is released first, then the main window, then the hidden window, all before the
// remaining members are destroyed.
TWin32Platform::~TWin32Platform() {
    FSite.reset();
    FMainWindow.Reset();
    FApplicationWindow.Reset();
}

std::string TWin32Platform::ExecutablePath() {
    wchar_t path[kModulePathUnits] = {};
    // With a null module the call names the running executable; it returns the count written, the
    // buffer size when the path was cut, or 0 on failure, which gives an empty string.
    const DWORD length = ::GetModuleFileNameW(nullptr, path, kModulePathUnits);
    return Narrow(std::wstring_view(path, length < kModulePathUnits ? length : kModulePathUnits));
}

// wShowWindow means something only when STARTF_USESHOWWINDOW is set; otherwise nullopt is
// returned.
std::optional<int> TWin32Platform::StartupShowValue() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoW(&startup);
    if ((startup.dwFlags & STARTF_USESHOWWINDOW) == 0) return std::nullopt;
    return startup.wShowWindow;
}

// Vertical logical pixels per inch, read from the screen DC that TScreenDC wraps.
int TWin32Platform::PixelsPerInch() {
    TScreenDC screen(::GetDC(nullptr));
    return ::GetDeviceCaps(screen.Get(), LOGPIXELSY);
}

// fontHeight follows CreateFontW: negative asks for that character height, positive for that cell
// height. Returns the height of one "0" in that font, or 0 when the font cannot be made or
// measured.
int TWin32Platform::MeasureTextHeight(int fontHeight) {
    TScreenDC screen(::GetDC(nullptr));
    TSelectedFont font(screen.Get(), ::CreateFontW(fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                                   DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                                   DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma"));
    SIZE size{};
    if (!font.Valid() || !::GetTextExtentPoint32W(screen.Get(), L"0", 1, &size)) return 0;
    return size.cy;
}

// If the query fails, area stays zeroed and an all-zero rectangle comes back; the RECT edges are
// passed in left, top, right, bottom order.
TRect TWin32Platform::PrimaryWorkArea() {
    RECT area{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return TRect{area.left, area.top, area.right, area.bottom};
}

// Top-left of the rectangle spanning all monitors; negative on an axis where a monitor lies left
// of or above the primary one.
TPoint TWin32Platform::VirtualDesktopOrigin() {
    return TPoint{::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN)};
}

// Until the assignment to FMainWindow completes, MainWindowProc sees a different handle and gives
// the creation messages, WM_NCCREATE among them, default handling.
void TWin32Platform::CreateMainWindow(int clientWidth, int clientHeight) {
    // No frame: the outer size is the client size. Hidden until the show.
    FMainWindow = TUniqueWindow(::CreateWindowExW(kMainWindowExStyle, kMainWindowClass, L"", kMainWindowStyle, 0, 0,
                                                  clientWidth, clientHeight, nullptr, nullptr, FInstance, this));
    if (FMainWindow.Get() == nullptr) RaiseLastError("CreateWindowEx");
    // The icon resource is optional: when none is found, no big icon is set.
    HICON icon = ::LoadIconW(FInstance, L"MAINICON");
    if (icon != nullptr) ::SendMessageW(FMainWindow.Get(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

void TWin32Platform::HideMainWindow() {
    if (FMainWindow.Get() != nullptr) ::ShowWindow(FMainWindow.Get(), SW_HIDE);
}

// Throws logic_error before CreateMainWindow. The window is moved with its created size kept and
// without activation, and only then shown, so it does not appear at its creation position of 0,0.
void TWin32Platform::ShowMainWindow(TPoint position, TShowState state) {
    HWND window = FMainWindow.Get();
    if (window == nullptr) throw std::logic_error("The main window does not exist");
    // The main window exists: the hidden window is never activated again.
    HWND hidden = FApplicationWindow.Get();
    ::SetWindowLongPtrW(hidden, GWL_EXSTYLE, ::GetWindowLongPtrW(hidden, GWL_EXSTYLE) | WS_EX_NOACTIVATE);
    ::SetWindowPos(window, nullptr, position.X, position.Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The normal command activates: the activation handler runs inside it.
    ::ShowWindow(window, ShowCommand(state));
}

// Hides the window first, then resets both the window and the site; with no window only the resets
// run.
void TWin32Platform::DestroyMainWindow() {
    HWND window = FMainWindow.Get();
    if (window != nullptr) ::ShowWindow(window, SW_HIDE);
    // Takes the control's window with it; then the control is closed and released.
    FMainWindow.Reset();
    FSite.reset();
}

// Throws logic_error without a main window. Any earlier site is replaced; the new one gets the
// stored handler before Attach joins it to the main window.
void TWin32Platform::CreateBrowser() {
    if (FMainWindow.Get() == nullptr) throw std::logic_error("The main window does not exist");
    FSite = std::make_unique<TOleControlSite>(PixelsPerInch());
    FSite->SetOnBeforeNavigate2(FBeforeNavigate);
    FSite->Attach(FMainWindow.Get());
}

void TWin32Platform::SetBrowserBounds(int left, int top, int width, int height) {
    if (FSite) FSite->SetBounds(left, top, width, height);
}

// Kept in FBeforeNavigate so that a site made later by CreateBrowser receives it too; binding
// before or after CreateBrowser ends the same way.
void TWin32Platform::BindBeforeNavigate(TBeforeNavigateHandler handler) {
    FBeforeNavigate = std::move(handler);
    if (FSite) FSite->SetOnBeforeNavigate2(FBeforeNavigate);
}

// Throws logic_error before CreateBrowser.
void TWin32Platform::Navigate(const std::string& url) {
    if (!FSite) throw std::logic_error("The browser does not exist");
    FSite->Navigate(url);
}

// Handles at most one message and returns false only when the queue was empty; neither peek
// removes anything.
bool TWin32Platform::ProcessMessage() {
    MSG message{};
    if (!::PeekMessageW(&message, nullptr, kMouseFirst, kMouseLast, PM_NOREMOVE) &&
        !::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE))
        return false;
    // Thread messages, which have no window, and messages for Unicode windows use the wide remove
    // and dispatch calls, others the ANSI pair, so text parameters arrive in the form the window
    // procedure expects.
    const bool unicode = message.hwnd == nullptr || ::IsWindowUnicode(message.hwnd);
    const UINT code = message.message;
    // Removal is by message code alone; if no message of that code is left, true is still returned
    // and the caller asks again.
    const BOOL taken = unicode ? ::PeekMessageW(&message, nullptr, code, code, PM_REMOVE)
                               : ::PeekMessageA(&message, nullptr, code, code, PM_REMOVE);
    if (!taken) return true;
    // Reported to FEvents when set, and never translated or dispatched.
    if (message.message == WM_QUIT) {
        if (FEvents != nullptr) FEvents->OnQuitMessage();
        return true;
    }
    // A key the control consumed skips TranslateMessage, so no character message is generated for
    // it.
    if (message.message >= kKeyFirst && message.message <= kKeyLast && OfferKey(message)) return true;
    ::TranslateMessage(&message);
    if (unicode)
        ::DispatchMessageW(&message);
    else
        ::DispatchMessageA(&message);
    return true;
}

// Waits in WaitMessage only when the queue was empty, until new input arrives.
void TWin32Platform::HandleMessage() {
    if (!ProcessMessage()) ::WaitMessage();
}

// Drains the queue without waiting; returns as soon as ProcessMessage finds it empty.
void TWin32Platform::ProcessPendingMessages() {
    while (ProcessMessage()) {
    }
}

// The nearest of the program's own windows on the target's parent chain
// decides: the browser's window offers the key to the control; the main
// window has no shortcuts of its own.
bool TWin32Platform::OfferKey(const MSG& message) {
    // Example: a key for a child of the control window climbs child, then control, and
    // TranslateKey decides; a key for the main window itself stops at once with false, and with no
    // site the control test never matches.
    const HWND control = FSite ? FSite->ControlWindow() : nullptr;
    for (HWND window = message.hwnd; window != nullptr; window = ::GetParent(window)) {
        if (control != nullptr && window == control) return FSite->TranslateKey(message);
        if (window == FMainWindow.Get()) return false;
    }
    return false;
}

// Shows nothing once the session has ended; the main window owns the box only while visible,
// otherwise the box has no owner.
void TWin32Platform::ShowErrorBox(const std::string& title, const std::string& text) {
    if (FSessionEnded) return;
    HWND owner = FMainWindow.Get() != nullptr && ::IsWindowVisible(FMainWindow.Get()) ? FMainWindow.Get() : nullptr;
    ::MessageBoxW(owner, Wide(text).c_str(), Wide(title).c_str(), MB_ICONERROR);
}

// The end is confirmed: the exit sequence runs here and now, whatever the
// message interrupted (the loop, the start-up pump, an error box), since
// Windows may end the process as soon as this message returns.
void TWin32Platform::EndSession() {
    // Set first, so any error box the callbacks below would raise is skipped by ShowErrorBox.
    FSessionEnded = true;
    if (FEvents != nullptr) {
        FEvents->OnEndSession();
        FEvents->OnExitNow();
    }
    // What the program did not take down itself (a window still being made),
    // then the platform's own part, in the start-up order reversed.
    DestroyMainWindow();
    FApplicationWindow.Reset();
    FCom.reset();
    FOle.reset();
    // std::exit does not unwind the stack, so this object's destructor never runs; the teardown
    // above is done by hand for that reason.
    std::exit(0);
}

LRESULT TWin32Platform::MainWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // MainWindowProc forwards only messages whose handle equals FMainWindow, so this is the
    // message's own window.
    HWND window = FMainWindow.Get();
    switch (message) {
        case WM_SETFOCUS:
            if (FEvents != nullptr) FEvents->OnActivate();
            return 0;
        case WM_CLOSE:
            // The close rule decides; the window is never destroyed here.
            if (FEvents != nullptr) FEvents->OnCloseRequest();
            return 0;
        // TRUE agrees to end; the work happens only when WM_ENDSESSION confirms it.
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            // wParam FALSE means the end was cancelled; nothing is done.
            if (wParam != FALSE) EndSession();
            return 0;
        // The class has no background brush, so the client area is painted here with the system
        // button-face brush, which is not deleted; returning 1 marks the background as erased.
        case WM_ERASEBKGND: {
            RECT area{};
            ::GetClientRect(window, &area);
            ::FillRect(reinterpret_cast<HDC>(wParam), &area, ::GetSysColorBrush(COLOR_BTNFACE));
            return 1;
        }
        default: return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

// The hidden window answers close and session-end messages like the main window, so both routes
// reach the same FEvents calls and EndSession.
LRESULT TWin32Platform::ApplicationWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            if (FEvents != nullptr) FEvents->OnCloseRequest();
            return 0;
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            if (wParam != FALSE) EndSession();
            return 0;
        default: return ::DefWindowProcW(FApplicationWindow.Get(), message, wParam, lParam);
    }
}

// Messages for any handle other than FMainWindow get default handling; an exception from the
// handler is caught here and the message answered with 0.
LRESULT CALLBACK TWin32Platform::MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* platform = Owner<TWin32Platform>(window, message, lParam);
    if (platform == nullptr || platform->FMainWindow.Get() != window)
        return ::DefWindowProcW(window, message, wParam, lParam);
    try {
        return platform->MainWindowMessage(message, wParam, lParam);
    } catch (...) {
        ShowEscapedError();
        return 0;
    }
}

// Same routing as MainWindowProc, checked against FApplicationWindow.
LRESULT CALLBACK TWin32Platform::ApplicationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* platform = Owner<TWin32Platform>(window, message, lParam);
    if (platform == nullptr || platform->FApplicationWindow.Get() != window)
        return ::DefWindowProcW(window, message, wParam, lParam);
    try {
        return platform->ApplicationWindowMessage(message, wParam, lParam);
    } catch (...) {
        ShowEscapedError();
        return 0;
    }
}

}  // namespace quorvel::win
