/*
 * Instantiates the face projection kernel for powers 3, 4 and 5 in this source.
 */
#include "elems/face_projection_impl.hpp"

namespace tvx::face_kernel {

template void project_face_at<3>(Face&, ExMat&);
template void project_face_at<4>(Face&, ExMat&);
template void project_face_at<5>(Face&, ExMat&);

}  // namespace tvx::face_kernel
