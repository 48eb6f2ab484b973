#include "platform/sessionlock.h"

// <windows.h> first: the other Windows headers build on it.
#include <windows.h>

#include <wtsapi32.h>

namespace hv {

namespace {

const wchar_t WindowClass[] = L"HalvantoSessionWatch";

// The session's messages come to a hidden top-level window (a message-only window would miss the
// power broadcasts); the application's event loop hands them over.
LRESULT CALLBACK WatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* watch = reinterpret_cast<SessionLockWatch*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (watch && message == WM_WTSSESSION_CHANGE && wParam == WTS_SESSION_LOCK)
        QMetaObject::invokeMethod(watch, "sessionLocked");
    if (watch && message == WM_POWERBROADCAST && wParam == PBT_APMSUSPEND)
        QMetaObject::invokeMethod(watch, "sleeping", Q_ARG(bool, true));
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

SessionLockWatch::SessionLockWatch(QObject* parent) : QObject(parent) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WatchProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = WindowClass;
    RegisterClassW(&windowClass); // fails harmlessly when a second watch registers it again
    HWND window =
        CreateWindowExW(WS_EX_TOOLWINDOW, WindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!window) return;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION);
    window_ = window;
}

SessionLockWatch::~SessionLockWatch() {
    if (!window_) return;
    HWND window = static_cast<HWND>(window_);
    WTSUnRegisterSessionNotification(window);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
}

void SessionLockWatch::sessionLocked() { emit leaving(); }

void SessionLockWatch::sleeping(bool start) {
    if (start) emit leaving();
}

void SessionLockWatch::screenSaverActive(bool active) {
    if (active) emit leaving();
}

void SessionLockWatch::listenToSession(QDBusPendingCallWatcher*) {}

} // namespace hv
