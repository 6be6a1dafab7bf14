/*
 * Supplies the physics kit with collision agents for pairs in which one or both sides are filtered
 * wrappers. An agent replaces the wrapper with its child carrying the wrapper's filter value, asks
 * the wrapper's filter about the new pair, and hands the work to a child agent from the
 * dispatcher. With one wrapper, the child agent is made on demand and deleted when the filter
 * refuses; with two, it is made in the constructor and kept. RegisterFilteredShapeAgents connects
 * these agents to the dispatcher.
 */
#include "game/physics/filtered_shape.h"

#include "game/physics/shape_codes.h"
#include "platform/physkit/pk_world.h"

namespace {

// The cast is unchecked. It holds because the agents are registered with SHAPE_TYPE_FILTERED on
// the side they unwrap.
const FilteredShape* Wrapper(const PK_Collidable& c) {
    return static_cast<const FilteredShape*>(c.GetShape());
}

// The wrapped child at the wrapper's place, with the wrapper's filter value.
PK_Collidable Unwrapped(const PK_Collidable& c) {
    const FilteredShape* w = Wrapper(c);
    return c.WithShape(w->GetChildShape(), w->GetFilterValue());
}

// A missing child refuses the pair and a missing filter lets it through. Pass the unwrapped
// collidable, so that the filter sees the wrapper's own value.
bool Collide(const FilteredShape* wrapper, const PK_Collidable& a, const PK_Collidable& b) {
    const PK_CollisionFilter* filter = wrapper->GetFilter();
    return wrapper->GetChildShape() != nullptr && (filter == nullptr || filter->IsCollisionEnabled(a, b));
}

// (W, B), or (B, W) when mirrored: the child agent works on (W', B) in the pair's own order.
class WrapperAgent : public PK_Agent {
  public:
    WrapperAgent(bool mirrored, PK_Dispatcher* dispatcher) : m_mirrored(mirrored), m_dispatcher(dispatcher) {}
    ~WrapperAgent() override { delete m_child; }

    void ProcessCollision(const PK_Collidable& a, const PK_Collidable& b, const PK_ProcessInput& input,
                          PK_ProcessOutput& output) override {
        Run(a, b, [&](const PK_Collidable& x, const PK_Collidable& y) {
            m_child->ProcessCollision(x, y, input, output);
        });
    }
    void GetClosestPoints(const PK_Collidable& a, const PK_Collidable& b, PK_ClosestPoints& out) override {
        Run(a, b,
            [&](const PK_Collidable& x, const PK_Collidable& y) { m_child->GetClosestPoints(x, y, out); });
    }
    bool ArePenetrating(const PK_Collidable& a, const PK_Collidable& b) override {
        // Run may skip the operation, so false is the answer for a refused pair or a missing child
        // agent.
        bool penetrating = false;
        Run(a, b, [&](const PK_Collidable& x, const PK_Collidable& y) {
            penetrating = m_child->ArePenetrating(x, y);
        });
        return penetrating;
    }

  private:
    // Shared path of the three queries: unwrap, ask the filter, make the child agent if needed,
    // then call the operation. The filter is asked again on each call, so a changed filter value
    // takes effect at the next one.
    template <class F>
    void Run(const PK_Collidable& a, const PK_Collidable& b, F&& operation) {
        const PK_Collidable& wrapped = m_mirrored ? b : a;
        const PK_Collidable& other = m_mirrored ? a : b;
        const PK_Collidable inner = Unwrapped(wrapped);
        if (!Collide(Wrapper(wrapped), inner, other)) {
            delete m_child;  // its contacts go with it
            m_child = nullptr;
            return;
        }
        // The filter was asked with the wrapper's side first, but the child agent needs the pair's
        // own order: for (B, W) it gets (B, W').
        const PK_Collidable& x = m_mirrored ? other : inner;
        const PK_Collidable& y = m_mirrored ? inner : other;
        // The dispatcher may have no agent for the pair. The operation is then skipped, and the
        // next call asks for one again.
        if (m_child == nullptr) m_child = m_dispatcher->CreateAgent(x, y);
        if (m_child != nullptr) operation(x, y);
    }

    bool m_mirrored;
    PK_Dispatcher* m_dispatcher;
    PK_Agent* m_child = nullptr;
};

// Unlike WrapperAgent, it keeps the child agent while the filter refuses, and merely leaves it
// uncalled. The first shape's filter decides for both; the second wrapper contributes its filter
// value through the unwrapped collidable.
class DoubleWrapperAgent : public PK_Agent {
  public:
    DoubleWrapperAgent(const PK_Collidable& a, const PK_Collidable& b, PK_Dispatcher* dispatcher)
        : m_child(dispatcher->CreateAgent(Unwrapped(a), Unwrapped(b))) {}
    ~DoubleWrapperAgent() override { delete m_child; }

    void ProcessCollision(const PK_Collidable& a, const PK_Collidable& b, const PK_ProcessInput& input,
                          PK_ProcessOutput& output) override {
        const PK_Collidable x = Unwrapped(a), y = Unwrapped(b);
        if (m_child != nullptr && Collide(Wrapper(a), x, y)) m_child->ProcessCollision(x, y, input, output);
    }
    void GetClosestPoints(const PK_Collidable& a, const PK_Collidable& b, PK_ClosestPoints& out) override {
        const PK_Collidable x = Unwrapped(a), y = Unwrapped(b);
        if (m_child != nullptr && Collide(Wrapper(a), x, y)) m_child->GetClosestPoints(x, y, out);
    }
    bool ArePenetrating(const PK_Collidable& a, const PK_Collidable& b) override {
        const PK_Collidable x = Unwrapped(a), y = Unwrapped(b);
        return m_child != nullptr && Collide(Wrapper(a), x, y) && m_child->ArePenetrating(x, y);
    }

  private:
    PK_Agent* m_child;
};

// The pair is unused here because the child agent is made later, in Run.
PK_Agent* MakeWrapperAgent(const PK_Collidable&, const PK_Collidable&, PK_Dispatcher* dispatcher) {
    return new WrapperAgent(false, dispatcher);
}

PK_Agent* MakeMirroredWrapperAgent(const PK_Collidable&, const PK_Collidable&, PK_Dispatcher* dispatcher) {
    return new WrapperAgent(true, dispatcher);
}

PK_Agent* MakeDoubleWrapperAgent(const PK_Collidable& a, const PK_Collidable& b, PK_Dispatcher* dispatcher) {
    return new DoubleWrapperAgent(a, b, dispatcher);
}

}  // namespace

FilteredShape::FilteredShape(const PK_Shape* child, uint32_t filterValue, const PK_CollisionFilter* filter)
    : WrapperShape(child, SHAPE_TYPE_FILTERED), m_filterValue(filterValue), m_filter(filter) {
    // This reference keeps the filter alive for the agents' queries; the destructor gives it back.
    if (m_filter != nullptr) m_filter->AddReference();
}

FilteredShape::~FilteredShape() {
    if (m_filter != nullptr) m_filter->RemoveReference();
}

void RegisterFilteredShapeAgents(PK_Dispatcher* dispatcher) {
    if (dispatcher == nullptr) return;
    static const int kTypes[] = {1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 18};
    // Both orders are registered for each type, so 12 types give 24 entries, and the
    // wrapper-wrapper pair below makes 25.
    for (int t : kTypes) {
        dispatcher->RegisterAgent(SHAPE_TYPE_FILTERED, t, &MakeWrapperAgent);
        dispatcher->RegisterAgent(t, SHAPE_TYPE_FILTERED, &MakeMirroredWrapperAgent);
    }
    dispatcher->RegisterAgent(SHAPE_TYPE_FILTERED, SHAPE_TYPE_FILTERED, &MakeDoubleWrapperAgent);
}
