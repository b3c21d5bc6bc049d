# Empty dependencies file for mc_frame.
# This may be replaced when dependencies are built.
