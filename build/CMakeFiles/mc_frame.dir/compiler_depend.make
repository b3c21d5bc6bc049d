# Empty compiler generated dependencies file for mc_frame.
# This may be replaced when dependencies are built.
