#pragma once
// Drops the points of a polyline that bend it by less than a tolerance (Douglas–Peucker).
//
// The voice is a point every 16 ms, less than a pixel apart; most of them lie within a hair of
// the line through their neighbours, and stroking them one by one is the costliest part of a
// picture. Every dropped point stays within `tolerance` of the simplified line, and the first
// and last points are always kept.
//
//   auto fewer = simplifyPolyline(run, 0.1);   // tolerance in the points' own units
#include <QPointF>
#include <span>
#include <vector>

namespace larkline {

std::vector<QPointF> simplifyPolyline(std::span<const QPointF> points, double tolerance);

}  // namespace larkline
