#pragma once

#include "rm/geometry/point_cloud.h"

#include <memory>
#include <string>
#include <vector>

namespace rm {

// k-nearest-neighbour and radius queries over a point cloud.
//
// Every cloud handed to setInputCloud gets a freshly built k-d tree; results
// always come back sorted by increasing squared distance (ties by point index),
// whatever the sorted-results flag says: the flag is kept only for callers that
// read it back. Of points equidistant at the k-th place, a k-nearest query
// keeps those of lowest index, so answers never depend on the tree's layout. Returned indices refer to the input cloud's points, also when
// an index subset was given. Points with a non-finite coordinate are never
// returned.
//
// Queries are const and may run from several threads at once; setInputCloud
// needs exclusive access. The cloud is shared with the caller and must not
// change while the search object uses it.
class KnnSearch
{
public:
    using PointT = PointXYZRGBNormal;
    using PointCloudConstPtr = PointCloud::ConstPtr;
    using Indices = std::vector<int>;
    using IndicesConstPtr = std::shared_ptr<const Indices>;

    KnnSearch();
    virtual ~KnnSearch();

    KnnSearch(const KnnSearch&) = delete;
    KnnSearch& operator=(const KnnSearch&) = delete;

    virtual const std::string& getName() const { return name_; }
    virtual void setSortedResults(bool sorted) { sorted_ = sorted; }
    virtual bool getSortedResults() const { return sorted_; }

    // Replaces cloud, subset and tree. A null or empty subset means every
    // point. Always returns true; an empty (or null) cloud gives a tree that
    // finds nothing.
    virtual bool setInputCloud(const PointCloudConstPtr& cloud, const IndicesConstPtr& indices = IndicesConstPtr());
    virtual PointCloudConstPtr getInputCloud() const { return input_; }
    virtual IndicesConstPtr getIndices() const { return indices_; }

    // The k nearest points. Returns the number found (at most k); 0 before a
    // cloud is set, for k <= 0 and for a non-finite query point.
    virtual int nearestKSearch(const PointT& point, int k, Indices& kIndices, std::vector<float>& kSqrDistances) const;
    // Query around point `index` of the input cloud (or around point
    // indices[index] when a subset was set). An index out of range finds nothing.
    virtual int nearestKSearch(int index, int k, Indices& kIndices, std::vector<float>& kSqrDistances) const;
    virtual int nearestKSearch(const PointCloud& cloud, int index, int k, Indices& kIndices,
                               std::vector<float>& kSqrDistances) const;
    // One query per listed point of `cloud` (every point when `indices` is empty).
    virtual void nearestKSearch(const PointCloud& cloud, const Indices& indices, int k, std::vector<Indices>& kIndices,
                                std::vector<std::vector<float>>& kSqrDistances) const;

    // Every point closer than `radius`, nearest first; with maxNn > 0 only the
    // maxNn nearest of them. 0 before a cloud is set.
    virtual int radiusSearch(const PointT& point, double radius, Indices& kIndices, std::vector<float>& kSqrDistances,
                             unsigned int maxNn = 0) const;
    virtual int radiusSearch(int index, double radius, Indices& kIndices, std::vector<float>& kSqrDistances,
                             unsigned int maxNn = 0) const;
    virtual int radiusSearch(const PointCloud& cloud, int index, double radius, Indices& kIndices,
                             std::vector<float>& kSqrDistances, unsigned int maxNn = 0) const;
    virtual void radiusSearch(const PointCloud& cloud, const Indices& indices, double radius,
                              std::vector<Indices>& kIndices, std::vector<std::vector<float>>& kSqrDistances,
                              unsigned int maxNn = 0) const;

private:
    class Tree;

    // The point that a by-index query is centred on, or null when the index
    // does not name one.
    const PointT* queryPoint(int index) const;

    PointCloudConstPtr input_;
    IndicesConstPtr indices_;
    bool sorted_ = false;
    std::string name_;
    std::unique_ptr<Tree> tree_;
};

} // namespace rm
