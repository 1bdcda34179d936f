#pragma once

#include <AIS_InteractiveContext.hxx>
#include <AIS_InteractiveObject.hxx>

namespace tamsor {

// One interactive object shown in a context, removed from it when the holder ends. Holders move
// and never copy, so exactly one of them removes a given object.
class DisplayedObject
{
public:
    DisplayedObject(const opencascade::handle<AIS_InteractiveContext>& context,
                    const opencascade::handle<AIS_InteractiveObject>& object, int displayMode, int selectionMode,
                    bool display);
    DisplayedObject(DisplayedObject&& other) noexcept;
    DisplayedObject& operator=(DisplayedObject&& other) noexcept;
    DisplayedObject(const DisplayedObject&) = delete;
    DisplayedObject& operator=(const DisplayedObject&) = delete;
    ~DisplayedObject();

    void setVisible(bool visible);

    const opencascade::handle<AIS_InteractiveContext>& context() const { return m_context; }
    // Null in a holder that was moved from.
    const opencascade::handle<AIS_InteractiveObject>& object() const { return m_object; }
    int displayMode() const { return m_displayMode; }
    int selectionMode() const { return m_selectionMode; }

private:
    void remove();

    opencascade::handle<AIS_InteractiveContext> m_context;
    opencascade::handle<AIS_InteractiveObject> m_object;
    int m_displayMode = 0;
    int m_selectionMode = -1;
};

} // namespace tamsor
