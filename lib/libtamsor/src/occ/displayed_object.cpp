/*
 * Ties the display of one AIS object to the lifetime of its holder: the constructor may show it,
 * setVisible hides it or brings it back, and remove takes it out when the holder dies or is
 * assigned over. A null object handle marks a holder with nothing left to do. Every context call
 * passes false for the viewer update, so redrawing is up to the caller.
 */
#include "occ/displayed_object.h"

#include <utility>

namespace tamsor {

DisplayedObject::DisplayedObject(const opencascade::handle<AIS_InteractiveContext>& context,
                                 const opencascade::handle<AIS_InteractiveObject>& object, int displayMode,
                                 int selectionMode, bool display)
    : m_context(context), m_object(object), m_displayMode(displayMode), m_selectionMode(selectionMode)
{
    if (display && !m_context.IsNull() && !m_object.IsNull())
        m_context->Display(m_object, m_displayMode, m_selectionMode, false, PrsMgr_DisplayStatus_None);
}

DisplayedObject::DisplayedObject(DisplayedObject&& other) noexcept
    : m_context(other.m_context), m_object(std::move(other.m_object)), m_displayMode(other.m_displayMode),
      m_selectionMode(other.m_selectionMode)
{
    // The null handle keeps the source's destructor from removing the object that now belongs
    // here.
    other.m_object.Nullify();
}

DisplayedObject& DisplayedObject::operator=(DisplayedObject&& other) noexcept
{
    if (this != &other) {
        // Must run before the handles are overwritten, or the old object would stay in its context
        // with no holder left to remove it.
        remove();
        m_context = other.m_context;
        m_object = std::move(other.m_object);
        other.m_object.Nullify();
        m_displayMode = other.m_displayMode;
        m_selectionMode = other.m_selectionMode;
    }
    return *this;
}

DisplayedObject::~DisplayedObject()
{
    remove();
}

void DisplayedObject::remove()
{
    if (!m_object.IsNull() && !m_context.IsNull())
        m_context->Remove(m_object, false);
    m_object.Nullify();
}

void DisplayedObject::setVisible(bool visible)
{
    if (m_object.IsNull() || m_context.IsNull())
        return;
    if (!visible)
        m_context->Erase(m_object, false);
    else if (!m_context->IsDisplayed(m_object))
        m_context->Display(m_object, m_displayMode, m_selectionMode, false, PrsMgr_DisplayStatus_None);
}

} // namespace tamsor
