# What a self-playing movie's player reads and decodes (sourced, not run): FFmpeg's components
# for the Linux portable stub (scripts/portable-media.sh) and the Windows stub
# (scripts/windows-toolchain.sh), so that a self-playing movie plays the same files on both.
#
# Demuxers, decoders and parsers of the usual movie files (AVI, MP4/MOV, Matroska/WebM, ASF/WMV,
# MPEG program and transport streams, FLV, Ogg and the raw streams), AV1 through libdav1d, the
# filters libmpv's filter bridge needs, the file and pipe protocols; no encoder, muxer, network,
# device or hardware decoder.
media_demuxers=(avi mov matroska asf mpegps mpegts mpegvideo flv ogg mp3 wav aac ac3 m4v h264 hevc ivf)
media_video_decoders=(mpeg1video mpeg2video mpeg4 msmpeg4v1 msmpeg4v2 msmpeg4v3 h263 h264 hevc vp8
  vp9 wmv1 wmv2 wmv3 vc1 mjpeg flv theora cinepak msvideo1 indeo3 indeo4 indeo5 rawvideo libdav1d)
media_audio_decoders=(aac mp3 mp3float mp2 mp2float mp1 mp1float ac3 eac3 vorbis opus flac 'pcm_*'
  adpcm_ms adpcm_ima_wav wmav1 wmav2 alac)
# The demuxers of MPEG streams and raw streams find frames and times through the parsers; the
# decoders pull in the few they need themselves (vp9's with its superframe splitter).
media_parsers=(aac ac3 av1 flac h263 h264 hevc mjpeg mpeg4video mpegaudio mpegvideo opus vc1 vorbis
  vp3 vp8 vp9)
# libmpv's filter bridge: its graphs start and end in the buffer sources and sinks, which
# libavfilter always has, and lavfi converts between formats with scale and aresample.
media_filters=(format aformat aresample scale anull null)

media_list() { local IFS=,; echo "$*"; }
# FFmpeg's configure options that choose the components; each build adds its own for the system.
media_ffmpeg_components=(
  --disable-avdevice --disable-postproc --disable-network --disable-autodetect
  --disable-everything
  --enable-zlib --enable-libdav1d
  --enable-protocol=file,pipe
  --enable-demuxer="$(media_list "${media_demuxers[@]}")"
  --enable-decoder="$(media_list "${media_video_decoders[@]}" "${media_audio_decoders[@]}")"
  --enable-parser="$(media_list "${media_parsers[@]}")"
  # Every decoder's packets pass the null filter unless it asks for others. libavformat takes
  # the parameter sets out of MPEG and raw streams with extract_extradata while it probes them;
  # without them its parsers know no picture parameters after a seek in a transport stream.
  --enable-bsf=null,extract_extradata
  --enable-filter="$(media_list "${media_filters[@]}")"
)
