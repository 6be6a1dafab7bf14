// AI interest: the points of the world that draw the attention of AI
// characters (a shot, an impact, a noise).
//
// So far nothing is raised: interest points and alarm generators come with
// the AI. Callers already raise interest where the game makes it.
#pragma once

class Object;

// Raises interest for the owner's enemies within the range for the time (0:
// while the interest object lives), at the interest object (refreshing its
// point) or at the point. Answers the interest object, or null.
Object* RaiseAIInterest(Object* owner, float range, float time, Object* interest, const float* point);
