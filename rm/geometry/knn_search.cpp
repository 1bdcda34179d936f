#include "rm/geometry/knn_search.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace rm {

// A k-d tree over the finite points of one cloud (or of a subset of it).
// Positions are copied into a flat array so that the tree never reads the
// caller's cloud again; `ids` maps tree positions back to cloud indices.
class KnnSearch::Tree
{
public:
    Tree(const PointCloud& cloud, const Indices* subset)
    {
        auto add = [this, &cloud](int i) {
            if (i < 0 || static_cast<std::size_t>(i) >= cloud.size())
                return;
            const PointT& p = cloud[static_cast<std::size_t>(i)];
            if (!p.isFinite())
                return;
            coords.push_back(p.x);
            coords.push_back(p.y);
            coords.push_back(p.z);
            ids.push_back(i);
        };
        if (subset && !subset->empty()) {
            coords.reserve(subset->size() * 3);
            ids.reserve(subset->size());
            for (int i : *subset)
                add(i);
        } else {
            coords.reserve(cloud.size() * 3);
            ids.reserve(cloud.size());
            for (std::size_t i = 0; i < cloud.size(); ++i)
                add(static_cast<int>(i));
        }
        index = std::make_unique<Index>(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    }

    std::size_t size() const { return ids.size(); }

    int knn(const PointT& point, int k, Indices& outIndices, std::vector<float>& outDist) const
    {
        outIndices.clear();
        outDist.clear();
        if (k <= 0 || ids.empty() || !point.isFinite())
            return 0;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(k), ids.size());
        std::vector<std::uint32_t> found(n);
        std::vector<float> dist(n);
        const float q[3] = {point.x, point.y, point.z};
        const std::size_t got = index->knnSearch(q, n, found.data(), dist.data());
        std::vector<std::pair<std::uint32_t, float>> hits;
        hits.reserve(got);
        for (std::size_t i = 0; i < got; ++i)
            hits.emplace_back(found[i], dist[i]);
        return emit(hits, 0, outIndices, outDist);
    }

    int radius(const PointT& point, double r, unsigned int maxNn, Indices& outIndices,
               std::vector<float>& outDist) const
    {
        outIndices.clear();
        outDist.clear();
        if (ids.empty() || !point.isFinite() || !(r > 0.0))
            return 0;
        // The L2 metric works on squared distances, so the radius is squared too.
        const float r2 = static_cast<float>(r * r);
        std::vector<std::pair<std::uint32_t, float>> hits;
        const float q[3] = {point.x, point.y, point.z};
        index->radiusSearch(q, r2, hits, nanoflann::SearchParams(32, 0.0f, false));
        return emit(hits, maxNn, outIndices, outDist);
    }

private:
    struct Adaptor
    {
        const Tree* tree;
        std::size_t kdtree_get_point_count() const { return tree->ids.size(); }
        float kdtree_get_pt(std::size_t i, std::size_t dim) const { return tree->coords[i * 3 + dim]; }
        template <class Box>
        bool kdtree_get_bbox(Box&) const
        {
            return false;
        }
    };
    using Index =
        nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Adaptor>, Adaptor, 3, std::uint32_t>;

    // Sorts by distance, then by cloud index so that equidistant points come
    // in a reproducible order, and applies the count limit.
    int emit(std::vector<std::pair<std::uint32_t, float>>& hits, unsigned int maxNn, Indices& outIndices,
             std::vector<float>& outDist) const
    {
        std::sort(hits.begin(), hits.end(), [this](const auto& a, const auto& b) {
            if (a.second != b.second)
                return a.second < b.second;
            return ids[a.first] < ids[b.first];
        });
        std::size_t n = hits.size();
        if (maxNn > 0 && n > maxNn)
            n = maxNn;
        outIndices.resize(n);
        outDist.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            outIndices[i] = ids[hits[i].first];
            outDist[i] = hits[i].second;
        }
        return static_cast<int>(n);
    }

    std::vector<float> coords;
    std::vector<int> ids;
    Adaptor adaptor{this};
    std::unique_ptr<Index> index;
};

KnnSearch::KnnSearch() = default;

KnnSearch::~KnnSearch() = default;

bool KnnSearch::setInputCloud(const PointCloudConstPtr& cloud, const IndicesConstPtr& indices)
{
    static const PointCloud emptyCloud;
    auto tree = std::make_unique<Tree>(cloud ? *cloud : emptyCloud, indices.get());
    tree_ = std::move(tree);
    input_ = cloud;
    indices_ = indices;
    return true;
}

const KnnSearch::PointT* KnnSearch::queryPoint(int index) const
{
    if (!input_ || index < 0)
        return nullptr;
    std::size_t i = static_cast<std::size_t>(index);
    if (indices_ && !indices_->empty()) {
        if (i >= indices_->size())
            return nullptr;
        const int mapped = (*indices_)[i];
        if (mapped < 0)
            return nullptr;
        i = static_cast<std::size_t>(mapped);
    }
    if (i >= input_->size())
        return nullptr;
    return &(*input_)[i];
}

int KnnSearch::nearestKSearch(const PointT& point, int k, Indices& kIndices, std::vector<float>& kSqrDistances) const
{
    if (!tree_) {
        kIndices.clear();
        kSqrDistances.clear();
        return 0;
    }
    return tree_->knn(point, k, kIndices, kSqrDistances);
}

int KnnSearch::nearestKSearch(int index, int k, Indices& kIndices, std::vector<float>& kSqrDistances) const
{
    const PointT* p = queryPoint(index);
    if (!p) {
        kIndices.clear();
        kSqrDistances.clear();
        return 0;
    }
    return nearestKSearch(*p, k, kIndices, kSqrDistances);
}

int KnnSearch::nearestKSearch(const PointCloud& cloud, int index, int k, Indices& kIndices,
                              std::vector<float>& kSqrDistances) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= cloud.size()) {
        kIndices.clear();
        kSqrDistances.clear();
        return 0;
    }
    return nearestKSearch(cloud[static_cast<std::size_t>(index)], k, kIndices, kSqrDistances);
}

void KnnSearch::nearestKSearch(const PointCloud& cloud, const Indices& indices, int k, std::vector<Indices>& kIndices,
                               std::vector<std::vector<float>>& kSqrDistances) const
{
    const std::size_t n = indices.empty() ? cloud.size() : indices.size();
    kIndices.resize(n);
    kSqrDistances.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int q = indices.empty() ? static_cast<int>(i) : indices[i];
        nearestKSearch(cloud, q, k, kIndices[i], kSqrDistances[i]);
    }
}

int KnnSearch::radiusSearch(const PointT& point, double radius, Indices& kIndices, std::vector<float>& kSqrDistances,
                            unsigned int maxNn) const
{
    if (!tree_) {
        kIndices.clear();
        kSqrDistances.clear();
        return 0;
    }
    return tree_->radius(point, radius, maxNn, kIndices, kSqrDistances);
}

int KnnSearch::radiusSearch(int index, double radius, Indices& kIndices, std::vector<float>& kSqrDistances,
                            unsigned int maxNn) const
{
    const PointT* p = queryPoint(index);
    if (!p) {
        kIndices.clear();
        kSqrDistances.clear();
        return 0;
    }
    return radiusSearch(*p, radius, kIndices, kSqrDistances, maxNn);
}

int KnnSearch::radiusSearch(const PointCloud& cloud, int index, double radius, Indices& kIndices,
                            std::vector<float>& kSqrDistances, unsigned int maxNn) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= cloud.size()) {
        kIndices.clear();
        kSqrDistances.clear();
        return 0;
    }
    return radiusSearch(cloud[static_cast<std::size_t>(index)], radius, kIndices, kSqrDistances, maxNn);
}

void KnnSearch::radiusSearch(const PointCloud& cloud, const Indices& indices, double radius,
                             std::vector<Indices>& kIndices, std::vector<std::vector<float>>& kSqrDistances,
                             unsigned int maxNn) const
{
    const std::size_t n = indices.empty() ? cloud.size() : indices.size();
    kIndices.resize(n);
    kSqrDistances.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int q = indices.empty() ? static_cast<int>(i) : indices[i];
        radiusSearch(cloud, q, radius, kIndices[i], kSqrDistances[i], maxNn);
    }
}

} // namespace rm
