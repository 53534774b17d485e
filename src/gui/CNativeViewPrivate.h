// The hooks of a native control; the base's do nothing.
#pragma once

class CNativeView;

class CNativeViewPrivate
{
public:
    CNativeViewPrivate() = default;
    virtual ~CNativeViewPrivate() = default;
    CNativeViewPrivate(const CNativeViewPrivate&) = delete;
    CNativeViewPrivate& operator=(const CNativeViewPrivate&) = delete;

    virtual void initialize() {}
    virtual void finalize() {}
    virtual void updateVisibility() {}

    CNativeView* q_ptr = nullptr;
    bool m_Initialized = false;
};
