#include "rm/geometry/knn_search.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace rm {

namespace {

// Copies the candidates (the finite points of the cloud or of a subset of it)
// to `coords` and their cloud indices to `ids`, ordered by the cells of 24
// halvings of their bounding box, each halving the widest cell side, as the
// tree's own splits do: the tree then finds its points nearly in place, and
// points close in space end up close in memory. Points that share a cell keep
// their order. Two radix passes of twelve bits each; the second one writes the
// copy itself.
template <class ForEachCandidate>
void copyInSplitOrder(const PointCloud& cloud, ForEachCandidate forEach, std::vector<float>& coords,
                      std::vector<int>& ids)
{
    double low[3];
    double high[3];
    for (int d = 0; d < 3; ++d) {
        low[d] = std::numeric_limits<double>::max();
        high[d] = std::numeric_limits<double>::lowest();
    }
    std::size_t n = 0;
    forEach([&](const PointXYZRGBNormal& p, int) {
        const double v[3] = {p.x, p.y, p.z};
        for (int d = 0; d < 3; ++d) {
            low[d] = std::min(low[d], v[d]);
            high[d] = std::max(high[d], v[d]);
        }
        ++n;
    });

    // Which axis each halving cuts, and where each axis's cell bits go in
    // the key (most significant first), as byte-wise tables.
    constexpr int levels = 24;
    double side[3];
    int cuts[3] = {0, 0, 0};
    int axisAt[levels];
    for (int d = 0; d < 3; ++d)
        side[d] = n > 0 ? high[d] - low[d] : 0.0;
    for (int level = 0; level < levels; ++level) {
        int widest = 0;
        for (int d = 1; d < 3; ++d) {
            if (side[d] > side[widest])
                widest = d;
        }
        axisAt[level] = widest;
        side[widest] /= 2.0;
        ++cuts[widest];
    }
    std::uint32_t place[3][3][256] = {};
    int taken[3] = {0, 0, 0};
    for (int level = 0; level < levels; ++level) {
        const int d = axisAt[level];
        const int bit = cuts[d] - 1 - taken[d]++;
        for (std::uint32_t byte = 0; byte < 256; ++byte) {
            if ((byte >> (bit % 8)) & 1u)
                place[d][bit / 8][byte] |= 1u << (levels - 1 - level);
        }
    }
    double scale[3];
    double lastCell[3];
    for (int d = 0; d < 3; ++d) {
        const double extent = high[d] - low[d];
        lastCell[d] = std::ldexp(1.0, cuts[d]) - 1.0;
        scale[d] = extent > 0.0 ? std::ldexp(1.0, cuts[d]) / extent : 0.0;
    }
    const auto keyOf = [&](const PointXYZRGBNormal& p) {
        const double v[3] = {p.x, p.y, p.z};
        std::uint32_t key = 0;
        for (int d = 0; d < 3; ++d) {
            const auto cell = static_cast<std::uint32_t>(std::min((v[d] - low[d]) * scale[d], lastCell[d]));
            key |= place[d][0][cell & 0xffu] | place[d][1][(cell >> 8) & 0xffu] | place[d][2][cell >> 16];
        }
        return key;
    };

    constexpr std::uint32_t digit = 0xfffu;
    std::vector<std::size_t> lowStart(digit + 2, 0);
    std::vector<std::size_t> highStart(digit + 2, 0);
    forEach([&](const PointXYZRGBNormal& p, int) {
        const std::uint32_t key = keyOf(p);
        ++lowStart[(key & digit) + 1];
        ++highStart[(key >> 12) + 1];
    });
    for (std::size_t b = 1; b < lowStart.size(); ++b) {
        lowStart[b] += lowStart[b - 1];
        highStart[b] += highStart[b - 1];
    }
    // Each entry holds the key above the cloud index.
    std::vector<std::uint64_t> byLowDigit(n);
    forEach([&](const PointXYZRGBNormal& p, int index) {
        const std::uint32_t key = keyOf(p);
        byLowDigit[lowStart[key & digit]++] =
            (static_cast<std::uint64_t>(key) << 32) | static_cast<std::uint32_t>(index);
    });
    coords.resize(3 * n);
    ids.resize(n);
    for (const std::uint64_t entry : byLowDigit) {
        const std::size_t j = highStart[(entry >> 44) & digit]++;
        const auto index = static_cast<std::uint32_t>(entry);
        const PointXYZRGBNormal& p = cloud[index];
        coords[3 * j] = p.x;
        coords[3 * j + 1] = p.y;
        coords[3 * j + 2] = p.z;
        ids[j] = static_cast<int>(index);
    }
}

} // namespace

// A k-d tree over the finite points of one cloud (or of a subset of it).
// Positions are copied into a flat array so that the tree never reads the
// caller's cloud again; `ids` maps tree positions back to cloud indices. The
// copy is laid out leaf by leaf, so a query reads whole cache lines of
// neighbours instead of points scattered over the cloud; answers do not depend
// on the layout because every result is ordered by distance and cloud index.
class KnnSearch::Tree
{
public:
    Tree(const PointCloud& cloud, const Indices* subset)
    {
        const auto forEachCandidate = [&cloud, subset](auto visit) {
            auto take = [&cloud, &visit](int i) {
                if (i < 0 || static_cast<std::size_t>(i) >= cloud.size())
                    return;
                const PointT& p = cloud[static_cast<std::size_t>(i)];
                if (p.isFinite())
                    visit(p, i);
            };
            if (subset && !subset->empty()) {
                for (int i : *subset)
                    take(i);
            } else {
                for (std::size_t i = 0; i < cloud.size(); ++i)
                    take(static_cast<int>(i));
            }
        };
        copyInSplitOrder(cloud, forEachCandidate, coords, ids);
        index = std::make_unique<Index>(3, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        toLeafOrder(index->vAcc);
    }

    std::size_t size() const { return ids.size(); }

    int knn(const PointT& point, int k, Indices& outIndices, std::vector<float>& outDist) const
    {
        outIndices.clear();
        outDist.clear();
        if (k <= 0 || ids.empty() || !point.isFinite())
            return 0;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(k), ids.size());
        NearestByIndex nearest(n, ids);
        const float q[3] = {point.x, point.y, point.z};
        index->findNeighbors(nearest, q, nanoflann::SearchParams());
        std::vector<std::pair<std::uint32_t, float>>& hits = nearest.hits;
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
    // The k nearest points by distance and then cloud index, so that of the
    // points equidistant at the k-th place the first ones by index are kept,
    // whichever the tree meets first.
    struct NearestByIndex
    {
        NearestByIndex(std::size_t capacity, const std::vector<int>& cloudIds) : k(capacity), ids(cloudIds)
        {
            hits.reserve(k + 1);
        }

        bool addPoint(float dist, std::uint32_t position)
        {
            const auto before = [this](const std::pair<std::uint32_t, float>& a, float d, std::uint32_t p) {
                return a.second < d || (a.second == d && ids[a.first] < ids[p]);
            };
            std::size_t i = hits.size();
            hits.emplace_back(position, dist);
            for (; i > 0 && !before(hits[i - 1], dist, position); --i)
                hits[i] = hits[i - 1];
            hits[i] = {position, dist};
            if (hits.size() > k)
                hits.pop_back();
            return true;
        }

        // A tie with the k-th point still has to be offered to addPoint.
        float worstDist() const
        {
            return full() ? std::nextafter(hits.back().second, std::numeric_limits<float>::infinity())
                          : std::numeric_limits<float>::max();
        }
        bool full() const { return hits.size() == k; }

        std::size_t k;
        const std::vector<int>& ids;
        std::vector<std::pair<std::uint32_t, float>> hits;
    };

    // Moves point order[j] to position j, in place, and leaves `order` the
    // identity. Each cycle of the permutation is walked once; `order` marks
    // the positions already filled.
    void toLeafOrder(std::vector<std::uint32_t>& order)
    {
        for (std::size_t start = 0; start < order.size(); ++start) {
            if (order[start] == start)
                continue;
            const float held[3] = {coords[3 * start], coords[3 * start + 1], coords[3 * start + 2]};
            const int heldId = ids[start];
            std::size_t j = start;
            for (;;) {
                const std::size_t from = order[j];
                order[j] = static_cast<std::uint32_t>(j);
                if (from == start) {
                    coords[3 * j] = held[0];
                    coords[3 * j + 1] = held[1];
                    coords[3 * j + 2] = held[2];
                    ids[j] = heldId;
                    break;
                }
                coords[3 * j] = coords[3 * from];
                coords[3 * j + 1] = coords[3 * from + 1];
                coords[3 * j + 2] = coords[3 * from + 2];
                ids[j] = ids[from];
                j = from;
            }
        }
    }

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
